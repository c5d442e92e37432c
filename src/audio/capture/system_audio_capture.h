#pragma once

#include "audio/capture/application_audio_mixer.h"
#include "audio/capture/audio_capture_delegate.h"
#include "audio/capture/capture_sources.h"
#include "audio/capture/pulse/pulse_capture_session.h"
#include "audio/capture/pulse/pulse_record_stream.h"
#include "audio/capture/system_audio_source.h"
#include "base/result.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra {

// Records what the computer plays, at 48 kHz mono float, on its own thread:
// - all system audio: the monitor of the default output, following the default when it changes;
// - one application: only that application's playback streams (each through a monitor stream of
//   its own), mixed into one continuous stream that is silence while the application plays
//   nothing; streams it opens later are picked up, and one that ends does not end the capture.
// If the audio server restarts while recording, capture resumes when it is back.
class SystemAudioCapture : public SystemAudioCapturing, private pulse::CaptureSession {
public:
    static constexpr int capturedSampleRate = 48000;
    // How far behind the clock the application mix is handed out, so that every stream's audio
    // for that stretch has arrived.
    static constexpr double kMixHoldback = 0.05; // seconds
    static constexpr std::chrono::milliseconds kMixInterval{20};

    SystemAudioCapture();
    ~SystemAudioCapture() override;

    // Held weakly: chunks are dropped once the delegate is gone.
    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) override;

    // Fails with AudioServerError when the server cannot be reached or the stream cannot be opened,
    // CaptureError::screenCaptureNotAvailable when there is no output to record and
    // CaptureError::zoomNotFound when the application is not running. Nothing runs after a failure.
    QCoro::Task<Status<>> start(SystemAudioSource source) override;
    // Never fails. The application mix is handed out up to this moment first.
    QCoro::Task<> stop() override;
    void stopNow();
    using CaptureSession::isRunning;

private:
    void openStreams(Completion opened) override;
    void closeStreams() override;

    void openDefaultOutputMonitor(Completion opened);
    void followDefaultOutput();
    void openApplication(const ApplicationIdentity& application, Completion opened);
    void sinkInputAppeared(std::uint32_t index);
    void monitorSinkInput(const pulse::SinkInputInfo& input);
    void applicationStreamEnded(std::uint32_t sinkInput, bool followAgain);
    void mixTick();
    void flushMix(double until);
    void deliver(std::vector<float>&& samples, int sampleRate, double presentationTime);

    SystemAudioSource m_source = SystemAudioSource::allSystemAudio();
    std::weak_ptr<AudioCaptureDelegate> m_delegate;

    // All system audio.
    std::unique_ptr<pulse::RecordStream> m_outputMonitor;
    QString m_outputName;

    // One application. A key without a stream is one being set up.
    std::map<std::uint32_t, std::unique_ptr<pulse::RecordStream>> m_applicationStreams;
    std::vector<std::unique_ptr<pulse::RecordStream>> m_endedStreams; // freed on the next tick
    std::optional<ApplicationAudioMixer> m_mixer;
    std::optional<pulse::Timer> m_mixTimer; // reset under the loop's lock before the loop goes
    bool m_requireRunningApplication = false;
};

} // namespace kelvra
