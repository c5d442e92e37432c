#pragma once

#include "base/result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kelvra {

// A back end that writes recaps from a prompt.
class TextGenerationClient {
public:
    virtual ~TextGenerationClient() = default;
    // The back end can be used right now.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // A short user-facing reason when it cannot; absent when it can.
    virtual QCoro::Task<std::optional<QString>> availabilityIssue() = 0;
    // One complete answer to one prompt.
    virtual QCoro::Task<Result<QString>> generate(QString prompt) = 0;
    // Releases what the back end holds; never fails.
    virtual QCoro::Task<> shutdown() = 0;
};

// Having no recap at all: never available, gives no issue, and generates nothing.
class NoPolishClient final : public TextGenerationClient {
public:
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<QString>> availabilityIssue() override;
    QCoro::Task<Result<QString>> generate(QString prompt) override;
    QCoro::Task<> shutdown() override;
};

} // namespace kelvra
