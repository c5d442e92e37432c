#pragma once

#include "audio/capture/audio_server.h"
#include "base/result.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace kelvra {

// What recording a meeting needs from this computer's audio, checked in one go: an audio server that
// answers, a microphone (the server's default input), and an output whose monitor can be recorded
// (what the speakers play: the other participants). Each part says what was found or, in plain
// words, what is missing. When no server answers, the other two parts cannot be checked and count
// as missing.
struct AudioCaptureCheck {
    struct Part {
        bool found = false;
        QString text; // what was found, or what is missing and what to do about it

        friend bool operator==(const Part&, const Part&) = default;
    };

    // The server that answered as people know it ("PipeWire", "PulseAudio"); empty when none did.
    QString serverName;
    Part server;
    Part microphone;
    Part systemAudio;

    // The pure part of the check: what the server reported, and how recording its default output's
    // monitor went (absent when it was not tried: no server, or no output).
    static AudioCaptureCheck of(const Result<AudioServerSnapshot>& snapshot, const std::optional<Status<>>& monitorRecorded);

    bool ready() const { return server.found && microphone.found && systemAudio.found; }
    // One line for the whole check: that everything is ready, or what is missing.
    QString summary() const;

    friend bool operator==(const AudioCaptureCheck&, const AudioCaptureCheck&) = default;
};

// How long a probe of system audio waits for the first audio. A monitor delivers audio, silence
// included, soon after its stream runs; the wait covers a busy or just-woken server.
inline constexpr std::chrono::milliseconds kSystemAudioProbeWait{2000};

// Records all system audio (the default output's monitor) for a moment: fine once audio arrived,
// an AudioServerError when none did within `wait`, the capture's error when it cannot start. Runs on
// the calling thread's event loop; `server` must outlive the task.
QCoro::Task<Status<>> probeSystemAudio(const AudioServer& server, std::chrono::milliseconds wait = kSystemAudioProbeWait);

// The whole check against `server`: its query runs on a worker thread, then the default output's
// monitor is probed (probeSystemAudio). Takes up to a few seconds; `server` must outlive the task.
QCoro::Task<AudioCaptureCheck> checkAudioCapture(const AudioServer& server);

} // namespace kelvra
