#pragma once

#include "app/kelvra_config.h"
#include "app/neighbours.h"
#include "app/recorder.h"
#include "audio/capture/audio_capture_check.h"
#include "audio/capture/audio_server.h"
#include "base/result.h"
#include "notes/live/live_note_documents.h"
#include "notes/postcall/meeting_processing_job.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvra {

class SpeakerDiarizer;

// What the coordinator reaches beyond itself. The programs fill it with the real backends; tests
// with fakes. Absent optional neighbours are simply not used.
struct CoordinatorEnvironment {
    // A recorder for each new recording.
    std::function<std::unique_ptr<Recorder>()> makeRecorder;
    // The two speech services; the one of the configured engine serves each recording.
    std::shared_ptr<WhisperTranscribing> whisperService;
    std::shared_ptr<WhisperTranscribing> parakeetService;
    // The speaker diarizer for live labelling (absent: live labelling is unavailable).
    std::function<std::shared_ptr<SpeakerDiarizer>()> makeDiarizer;
    // What post-call jobs use (transcription, levels, diarization, recap client).
    JobServices jobServices;
    // Whether the runtime can capture audio at all (the audio server answers): checked at each
    // activation of the runtime. Absent: it can.
    std::function<QCoro::Task<Status<>>()> checkAudioAccess;
    // What the first-run steps check before the first recording: the audio server answers, a
    // microphone exists and the speakers' monitor can be recorded. Absent: all of it is taken as there.
    std::function<QCoro::Task<AudioCaptureCheck>()> checkAudioCapture;
    // Tells (on any thread) when the audio server may have appeared (AudioServer::watchDevices).
    // A runtime activation that failed because checkAudioAccess did is then tried again at each
    // notice until it succeeds. Absent: such an activation is not tried again.
    std::function<std::unique_ptr<AudioDeviceWatch>(std::function<void()> changed)> watchAudioServer;
    // The model catalogue: refresh the engines' states; load the selected model if downloaded.
    std::function<void()> refreshModelStates;
    std::function<QCoro::Task<>()> prepareSelectedEngine;
    MeetingWatching* meetingWatcher = nullptr;
    HotkeyRegistering* hotkeys = nullptr;
    // Moves a discarded recording to the Trash (deletes it where there is none).
    std::function<void(const QString& path)> moveToTrash;
    // Puts "Start at login" into effect: writes or removes the session's autostart entry. Absent:
    // the setting is only stored (programs that are not started at login).
    std::function<Status<>(bool enabled)> applyStartAtLogin;
    // The collaborative documents live notes are kept in, for settings that ask for Google Doc
    // export; empty (or absent) when no such service can be used.
    std::function<std::shared_ptr<LiveNoteDocuments>(const KelvraConfig&)> makeLiveNoteDocuments;
    // Live notes for every recording, whatever the provider and live-notes settings say, kept in a
    // Google Doc when one can be made and in the local Markdown file otherwise (kelvra-cli record
    // --live-notes). Off: live notes run as the settings ask, and only with a Google Doc.
    bool liveNotesForEveryRecording = false;
    // The wait between a live note's updates (each is one turn of the agent tool over the transcript).
    std::chrono::milliseconds liveNotesUpdateDelay{std::chrono::seconds(90)};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The most the spooled transcript on disk lags behind the live one: what an interruption loses.
    std::chrono::milliseconds spoolerWriteDelay{std::chrono::seconds(10)};
};

} // namespace kelvra
