#pragma once

#include "base/result.h"
#include "notes/note_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace kelvra {

// Answers one live-notes prompt (a structure turn, the final polish, link placement, a one-shot
// recap) with the agent's raw output.
class AgentLiveNotesRunning {
public:
    virtual ~AgentLiveNotesRunning() = default;
    // `model` and `structuredOutput` are hints a runner may ignore.
    virtual QCoro::Task<Result<QString>> run(QString prompt, std::optional<QString> model, bool structuredOutput) = 0;
};

// The agent tool (read-only, as every run of it) with the live-notes instructions in front of
// every prompt. `model` and `structuredOutput` are ignored.
class AgentLiveNotesCommandRunner final : public AgentLiveNotesRunning {
public:
    static constexpr std::chrono::seconds defaultTimeout{180};

    // The tool runs in `workingFolder` (the storage folder; empty: its own private folder).
    explicit AgentLiveNotesCommandRunner(AgentCLIBackend backend, std::chrono::milliseconds timeout = defaultTimeout, QString workingFolder = {});

    QCoro::Task<Result<QString>> run(QString prompt, std::optional<QString> model, bool structuredOutput) override;

    // The fixed instructions that precede every live-notes prompt (50 lines).
    static const QString& instructions();

    AgentCLIBackend backend() const { return m_backend; }

private:
    AgentCLIBackend m_backend;
    std::chrono::milliseconds m_timeout;
    QString m_workingFolder;
};

} // namespace kelvra
