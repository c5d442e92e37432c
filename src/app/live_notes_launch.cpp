#include "app/live_notes_launch.h"

#include "base/paths.h"
#include "notes/live/agent_cli_recon_runner.h"

namespace kelvra {

std::shared_ptr<AgentLiveNotesSession> makeLiveNotesSession(const QString& meetingTitle, const QString& artifactBaseName, const QDateTime& startTime,
                                                            AgentCLIBackend backend, std::chrono::milliseconds updateDelay,
                                                            std::shared_ptr<LiveNoteDocuments> documents,
                                                            std::function<void(const LiveNotesPresentation&)> onPresentation)
{
    LiveNotesSessionSettings settings;
    settings.meetingTitle = meetingTitle;
    settings.genericTitle = artifactBaseName;
    settings.startTime = startTime;
    settings.fallbackPath = Paths::notes() + QLatin1Char('/') + artifactBaseName + QStringLiteral("-live.md");
    settings.notePath = Paths::notes() + QLatin1Char('/') + artifactBaseName + QStringLiteral(".md");
    settings.updateDelay = updateDelay;
    settings.mode = LiveNotesMode::live;
    settings.backend = backend;
    auto recon = std::make_shared<ReconQueue>(std::make_shared<AgentCLIReconRunner>(backend, AgentCLIReconRunner::defaultTimeout));
    return std::make_shared<AgentLiveNotesSession>(settings, std::make_shared<AgentLiveNotesCommandRunner>(backend, AgentLiveNotesCommandRunner::defaultTimeout),
                                                   std::move(documents), std::move(recon), std::move(onPresentation));
}

} // namespace kelvra
