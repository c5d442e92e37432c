#pragma once

#include "base/result.h"

#include <QString>

namespace kelvra {

// The errors of making a recording's notes: a failed step of the post-call job, and the recap
// providers' failures. Each case has the description users see.
class KelvraError {
public:
    static constexpr const char* domain = "KelvraError";

    enum class Kind {
        pipelineFailed,
        ollamaUnavailable,
        openAIUnavailable,
        openAIAPIKeyMissing,
        openAIResponseMalformed,
        ollamaDownloadCancelled,
    };

    explicit KelvraError(Kind kind) : m_kind(kind) {}
    static KelvraError pipelineFailed(QString step, Error underlying);

    Kind kind() const { return m_kind; }
    QString description() const;

    // Only for pipelineFailed.
    const QString& step() const { return m_step; }
    const Error& underlying() const { return m_underlying; }

private:
    Kind m_kind;
    QString m_step;
    Error m_underlying;
};

} // namespace kelvra
