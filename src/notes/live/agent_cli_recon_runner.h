#pragma once

#include "notes/live/live_recon_running.h"
#include "notes/note_settings.h"

#include <chrono>

namespace kelvra {

// One link lookup by the agent tool (read-only, like every run of it): the tool is asked for a
// Jira ticket, Vantry experiment or Google Doc about the entity and answers {"label", "url"}.
//
// The answer is untrusted: only a non-empty label with a web link (http or https, a host with a
// dot) that is in scope gives a link. A tool that is missing gives nothing; one that fails is
// logged under "live-notes" and gives nothing.
class AgentCLIReconRunner final : public LiveReconRunning {
public:
    static constexpr std::chrono::seconds defaultTimeout{150};

    // The tool runs in `workingFolder` (the storage folder; empty: its own private folder).
    explicit AgentCLIReconRunner(AgentCLIBackend backend, std::chrono::milliseconds timeout = defaultTimeout, QString workingFolder = {});

    QCoro::Task<std::optional<ResolvedLink>> resolve(ReconRequest request) override;

    // The lookup prompt (entity, kind and query inserted as they are).
    static QString prompt(const ReconRequest& request);
    // False for links into the chat service (its web and file-delivery domains) and for hosts
    // that are bare IP addresses (no ticket, experiment or document lives there); also false for
    // anything that is not a web link.
    static bool isInScope(const QString& url);
    // The answer checked as above; nullopt when it gives no usable link.
    static std::optional<ResolvedLink> linkFromAnswer(const ReconRequest& request, const QString& output);

    AgentCLIBackend backend() const { return m_backend; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    AgentCLIBackend m_backend;
    std::chrono::milliseconds m_timeout;
    QString m_workingFolder;
};

} // namespace kelvra
