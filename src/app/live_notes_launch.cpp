/*
 * Wires one live notes session together: paths, start time and generic title come from the
 * recording's files, and the same backend goes into the settings, the lookup queue's runner and
 * the session's own command runner.
 */
#include "app/live_notes_launch.h"

#include "notes/live/agent_cli_recon_runner.h"

namespace kelvra {

std::shared_ptr<AgentLiveNotesSession> makeLiveNotesSession(const QString& meetingTitle, const RecordingFiles& files, AgentCLIBackend backend, std::chrono::milliseconds updateDelay,
                                                            std::shared_ptr<LiveNoteDocuments> documents,
                                                            std::function<void(const LiveNotesPresentation&)> onPresentation)
{
    LiveNotesSessionSettings settings;
    settings.meetingTitle = meetingTitle;
    settings.genericTitle = files.baseName;
    settings.startTime = files.startTime;
    settings.fallbackPath = files.liveNote();
    settings.notePath = files.note();
    settings.updateDelay = updateDelay;
    settings.mode = LiveNotesMode::live;
    settings.backend = backend;
    // This runner and the session's command runner below both get the storage root of the
    // recording's files, so lookups and note turns work from one folder; each keeps its own
    // class's default timeout.
    auto recon = std::make_shared<ReconQueue>(std::make_shared<AgentCLIReconRunner>(backend, AgentCLIReconRunner::defaultTimeout, files.storage.root()));
    return std::make_shared<AgentLiveNotesSession>(settings, std::make_shared<AgentLiveNotesCommandRunner>(backend, AgentLiveNotesCommandRunner::defaultTimeout, files.storage.root()),
                                                   std::move(documents), std::move(recon), std::move(onPresentation));
}

} // namespace kelvra
