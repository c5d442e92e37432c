#pragma once

#include "base/recording_files.h"
#include "notes/live/agent_live_notes_session.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelvra {

// The live notes session of a recording as the coordinator makes it: the agent tool of the
// settings (180 s per turn) with its own link lookups (150 s each, three at a time), the live note
// and the note of the recording's files, at most one update per `updateDelay` (90 s in use). Live
// mode with `documents` or without (the local-only path); not yet started, and its initial file not
// yet written.
std::shared_ptr<AgentLiveNotesSession> makeLiveNotesSession(const QString& meetingTitle, const RecordingFiles& files, AgentCLIBackend backend,
                                                            std::chrono::milliseconds updateDelay, std::shared_ptr<LiveNoteDocuments> documents,
                                                            std::function<void(const LiveNotesPresentation&)> onPresentation);

} // namespace kelvra
