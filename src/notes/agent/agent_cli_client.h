#pragma once

#include "notes/note_settings.h"
#include "notes/providers/text_generation_client.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kelvra {

// Text generation by a locally installed agent tool (the codex or the claude command-line
// program), one child process per request:
//
// - The tool is looked up afresh at fixed installation paths on every call (never through PATH),
//   so installing or removing it takes effect at once.
// - It runs in the working folder it is given (the storage folder) with the prompt on standard
//   input, answering into a private temporary folder ("kelvra-agent-<UUID>", owner-only) that is
//   removed on every way out; without a working folder it runs in that private folder.
// - It runs read-only: codex in its read-only sandbox, claude with only web and file-reading tools
//   allowed. The transcript in the prompt is untrusted (anyone in a meeting can speak into it), so
//   the tool is never given the right to write files or run commands.
// - At the time-out it gets SIGTERM, then SIGKILL one second later. If the waiting coroutine is
//   destroyed, the child is killed and the folder removed as well.
//
// Several runs may go on at once, each with its own process and folder. Main thread only.
class AgentCLIClient final : public TextGenerationClient {
public:
    struct Installation {
        AgentCLIBackend backend;
        QString executablePath;
        friend bool operator==(const Installation&, const Installation&) = default;
    };

    // The candidate paths of a backend, in the order they are tried (`~` is the home folder).
    static QStringList candidatePaths(AgentCLIBackend backend);
    // The first candidate that is an executable file, if any. No fallback to the other backend.
    static std::optional<Installation> installation(AgentCLIBackend backend);

    // The arguments a run passes to the tool.
    static QStringList arguments(AgentCLIBackend backend, const QString& workingFolder, const QString& resultPath);
    // The environment a run gives the tool: ours without our secrets (OPENAI_API_KEY).
    static QProcessEnvironment environment(QProcessEnvironment inherited);

    // The text put before every prompt.
    static const QString& postProcessingPreamble();

    AgentCLIClient(std::chrono::milliseconds timeout, AgentCLIBackend preferredBackend, QString workingFolder = {});

    std::chrono::milliseconds timeout() const { return m_timeout; }
    AgentCLIBackend preferredBackend() const { return m_preferredBackend; }
    const QString& workingFolder() const { return m_workingFolder; }

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<QString>> availabilityIssue() override;
    // The preamble, then the prompt, answered by the tool; the answer trimmed.
    QCoro::Task<Result<QString>> generate(QString prompt) override;
    QCoro::Task<> shutdown() override;

    // One run of the tool on `input` as it is (no preamble); the answer trimmed.
    QCoro::Task<Result<QString>> run(Installation installation, QString input);

private:
    std::chrono::milliseconds m_timeout;
    AgentCLIBackend m_preferredBackend;
    QString m_workingFolder;
};

} // namespace kelvra
