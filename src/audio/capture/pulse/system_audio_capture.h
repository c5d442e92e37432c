#pragma once

#include "audio/capture/audio_capture_delegate.h"
#include "audio/capture/capture_sources.h"
#include "audio/capture/system_audio_source.h"
#include "base/result.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace kelvra {

// Records what the computer plays, at 48 kHz mono float, on its own thread:
// - all system audio: the monitor of the default output, following the default when it changes;
// - one application: only that application's playback streams (each through a monitor stream of
//   its own), mixed into one continuous stream that is silence while the application plays
//   nothing; streams it opens later are picked up, and one that ends does not end the capture.
// If the audio server restarts while recording, capture resumes when it is back.
class SystemAudioCapture final : public SystemAudioCapturing {
public:
    static constexpr int capturedSampleRate = 48000;
    // How far behind the clock the application mix is handed out, so that every stream's audio
    // for that stretch has arrived.
    static constexpr double kMixHoldback = 0.05; // seconds
    static constexpr std::chrono::milliseconds kMixInterval{20};

    SystemAudioCapture();
    ~SystemAudioCapture() override;
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Held weakly: chunks are dropped once the delegate is gone.
    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) override;

    // Fails with AudioServerError when the server cannot be reached or the stream cannot be opened,
    // CaptureError::noOutput when there is no output to record and
    // CaptureError::zoomNotFound when the application is not running. Nothing runs after a failure.
    QCoro::Task<Status<>> start(SystemAudioSource source) override;
    // Never fails. The application mix is handed out up to this moment first.
    QCoro::Task<> stop() override;
    void stopNow();
    bool isRunning();

private:
    class Session; // the audio server's side, kept out of this header
    std::unique_ptr<Session> m_session;
};

} // namespace kelvra
