#pragma once

#include "audio/audio_log.h"
#include "audio/capture/capture_sources.h"
#include "audio/capture/system_audio_source.h"
#include "audio/host_clock.h"
#include "base/result.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvra {

class DualChannelAudioPipeline;
class AudioCaptureForwarder;

// Records one recording: opens the two WAV files, creates the dual-channel pipeline that
// resamples, aligns, echo-cancels and writes them, feeds it from the microphone and the system
// audio, and passes the pipeline's chunks on. Its operations are called on the main thread, one at
// a time; the chunk callbacks run on the pipeline's thread "kelvra.audio-aec".
class DualChannelRecorder {
public:
    // 16 kHz samples and the chunk's end time in session seconds.
    using ChunkCallback = std::function<void(std::vector<float> samples, double endSeconds)>;

    struct Options {
        HostClock clock; // the pipeline's host clock; the monotonic clock when empty
        AudioLogSink log; // the application log when empty
    };

    // With the given sources (AudioServer makes the audio server's; tests use fakes).
    DualChannelRecorder(std::unique_ptr<MicrophoneCapturing> mic, std::unique_ptr<SystemAudioCapturing> system, Options options);
    // Stops capture; a recording not stopped keeps its files with the zero header of an unfinished
    // recording (still readable).
    ~DualChannelRecorder();
    DualChannelRecorder(const DualChannelRecorder&) = delete;
    DualChannelRecorder& operator=(const DualChannelRecorder&) = delete;

    // Read at every chunk: a change takes effect at once. Safe to call at any time.
    void setOnMicChunk(ChunkCallback callback);
    void setOnSystemChunk(ChunkCallback callback);
    // Called once, on the pipeline's thread, with the first failure to write either file.
    void setOnWriteFailure(std::function<void(Error)> callback);

    // Opens both files, then starts the microphone and then the system audio. On success both run
    // and both files are being written. On failure nothing runs: when a source failed, the files
    // are finalized with whatever was captured.
    QCoro::Task<Status<>> start(SystemAudioSource systemAudioSource, std::optional<QString> microphoneDeviceID,
                                QString micOutputPath, QString systemOutputPath);

    // Ends both channels at the moment of the call, waiting up to `tailWait` for the audio either
    // source still owes up to it; then stops the microphone, then the system audio, then finishes
    // the pipeline (every chunk is processed and handed on, and both files are finalized,
    // microphone first). A failure to finalize is returned and the recorder keeps its pipeline.
    QCoro::Task<Status<>> stop();
    static constexpr std::chrono::milliseconds tailWait{500};

    bool isRecording() const { return m_pipeline != nullptr; }
    // Host-clock seconds of session time 0 while recording.
    std::optional<double> sessionEpoch() const;

private:
    struct Callbacks {
        std::mutex mutex;
        ChunkCallback mic;
        ChunkCallback system;
        std::function<void(Error)> writeFailure;
    };
    QCoro::Task<> endBothChannelsNow();
    void release();

    Options m_options;
    std::shared_ptr<Callbacks> m_callbacks = std::make_shared<Callbacks>();
    std::shared_ptr<DualChannelAudioPipeline> m_pipeline;
    std::shared_ptr<AudioCaptureForwarder> m_micForwarder;
    std::shared_ptr<AudioCaptureForwarder> m_systemForwarder;
    // Last, so capture stops before the pipeline goes.
    std::unique_ptr<MicrophoneCapturing> m_mic;
    std::unique_ptr<SystemAudioCapturing> m_system;
};

} // namespace kelvra
