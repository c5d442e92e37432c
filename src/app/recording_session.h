#pragma once

#include "app/recorder.h"
#include "app/recording_folder_lock.h"
#include "app/recording_marker.h"
#include "app/recording_state.h"
#include "base/recording_files.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace kelvra {

class AgentLiveNotesSession;
class LiveSpeakerAttributor;
class StreamingTranscriber;
class TranscriptSpooler;
class WhisperTranscribing;

// Everything one recording owns from its start to its stop. The coordinator creates it at start,
// takes it out of its slot at stop (the post-call job is built from it) and drops it at discard or
// when the start fails; while it sits in the slot no other recording can start. A move-only value:
// exactly one place owns a recording's recorder, folder lock and live workers at any time.
struct RecordingSession {
    QString id;
    RecordingScope scope = RecordingScope::systemAudio;
    QDateTime startTime;
    QString title; // cleaned
    // Its files, named once the storage folder's lock is held.
    RecordingFiles files;
    // The storage folder's lock: held while the recording captures, released at its stop.
    std::optional<RecordingFolderLock> folderLock;
    // Marks the recording as unfinished until its note is made or it is discarded (absent when it
    // could not be written).
    std::shared_ptr<RecordingMarker> marker;
    // Set once capture has started.
    std::unique_ptr<Recorder> recorder;
    // The live transcription and labelling, present only when a speech model was loaded at start.
    std::shared_ptr<StreamingTranscriber> micTranscriber;
    std::shared_ptr<StreamingTranscriber> systemTranscriber;
    std::shared_ptr<LiveSpeakerAttributor> speakerAttributor;
    // The speech service of the engine selected at start.
    std::shared_ptr<WhisperTranscribing> transcriptionService;
    std::shared_ptr<TranscriptSpooler> spooler;
    // The first failure to write the recording's files; the recording stops when it comes.
    std::optional<Error> writeFailure;
    // The note kept up to date while recording, when live notes run; passes to the job at the stop.
    std::shared_ptr<AgentLiveNotesSession> liveNotesSession;

    RecordingSession() = default;
    RecordingSession(RecordingSession&&) = default;
    RecordingSession& operator=(RecordingSession&&) = default;
    ~RecordingSession();

    // Whole minutes (truncated) from the start to `now`.
    int minutesAt(const QDateTime& now) const { return static_cast<int>(startTime.secsTo(now) / 60); }
    // Cancels both transcribers, the speaker attributor and the live notes, where present.
    void cancelLiveWork() const;
};

} // namespace kelvra
