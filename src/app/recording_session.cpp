/*
 * Cancels a recording's live workers in turn, the transcribers before speaker labelling and live
 * notes, and skips absent ones; the pointers stay set, so cancelling does not give up ownership.
 */
#include "app/recording_session.h"

#include "notes/live/agent_live_notes_session.h"
#include "notes/spooler/transcript_spooler.h"
#include "transcript/speakers/live_speaker_attributor.h"
#include "transcription/streaming/streaming_transcriber.h"

namespace kelvra {

RecordingSession::~RecordingSession() = default;

void RecordingSession::cancelLiveWork() const
{
    if (micTranscriber) micTranscriber->cancel();
    if (systemTranscriber) systemTranscriber->cancel();
    if (speakerAttributor) speakerAttributor->cancel();
    if (liveNotesSession) liveNotesSession->cancel();
}

} // namespace kelvra
