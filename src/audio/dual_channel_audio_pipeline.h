#pragma once

#include "audio/audio_log.h"
#include "audio/capture_clock_mapper.h"
#include "audio/echo_cancelling.h"
#include "audio/host_clock.h"
#include "audio/indexed_audio_buffer.h"
#include "audio/serial_work_queue.h"
#include "audio/streaming_audio_resampler.h"
#include "audio/timeline_aligner.h"
#include "audio/wav_writer.h"
#include "base/result.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra {

struct DualChannelAudioPipelineOptions {
    // The host clock chunks are timed with; the monotonic clock when empty.
    HostClock clock;
    // Where the pipeline's log lines go; the application log when empty.
    AudioLogSink log;
    // The echo canceller; AcousticEchoCanceller with a 0.5 s filter when empty.
    std::unique_ptr<EchoCancelling> echoCanceller;
    // Called once, on the worker thread, with the first failure to write either file (a full disk,
    // a file-size limit). The recording goes on; what to do about it is the receiver's choice.
    std::function<void(Error)> onWriteFailure;
};

// Turns the two capture streams of one recording (microphone and system audio, each in chunks at
// the device's own rate with the device's own time stamps) into two gapless 16 kHz mono streams on
// one session timeline whose index 0 is the moment the pipeline was created: sample n of either
// WAV file is session second n / 16000.
//
// The system channel is resampled, placed on the timeline (jitter of up to 2 ms closed, gaps
// filled with silence, overlaps dropped), written to its file and handed on chunk by chunk. The
// microphone channel is placed the same way, then cleaned of the system audio's echo in 10 ms
// frames, written to its file and handed on in chunks of at least 100 ms. A microphone frame waits
// for the system audio that covers it, but never longer than 0.5 s of session time past its end.
// A canceller that turns live input into digital silence for 0.5 s is reset and bypassed for 5 s.
// Level diagnostics are logged every 30 s of audio.
//
// Threading: all state lives on one serial worker thread, the queue "kelvra.audio-aec".
// enqueueMicrophone()/enqueueSystem() may be called from any thread (the capture callbacks); they
// only read the clock and post the chunk. Chunks of one channel are processed in the order they
// were enqueued. The chunk callbacks run ON THE WORKER THREAD; receivers hop to their own thread.
// The pipeline must not be finished or destroyed from within its callbacks.
class DualChannelAudioPipeline {
public:
    // `samples` at 16 kHz and the chunk's END time in session seconds.
    using ChunkCallback = std::function<void(std::vector<float> samples, double endSeconds)>;
    using Options = DualChannelAudioPipelineOptions;

    static constexpr const char* queueLabel = "kelvra.audio-aec";
    static constexpr int sampleRate = 16000;
    static constexpr double echoFilterDuration = 0.5;
    static constexpr std::int64_t frameSize = 160;                // 10 ms
    static constexpr std::int64_t referenceWaitSamples = 8000;    // 0.5 s
    static constexpr std::int64_t cleanChunkSamples = 1600;       // 100 ms
    static constexpr int zeroedFramesBeforeBypass = 50;           // 0.5 s
    static constexpr float liveInputPeak = 0.001f;
    static constexpr std::int64_t safetyBypassSamples = 80000;    // 5 s
    static constexpr std::int64_t diagnosticsIntervalSamples = 480000; // 30 s
    // System audio held for microphone frames that have not arrived yet. A microphone that falls
    // further behind (a stalled or lost device) is cancelled against silence for that stretch,
    // so a long recording without microphone input does not keep every system sample in memory.
    static constexpr std::int64_t referenceHoldSamples = 160000;  // 10 s

    // Takes two open 16 kHz mono writers; the session epoch is the clock's time now.
    DualChannelAudioPipeline(std::unique_ptr<WAVWriter> micWriter, std::unique_ptr<WAVWriter> systemWriter,
                             ChunkCallback onMicChunk, ChunkCallback onSystemChunk, Options options = {});
    // Processes what is still queued (without the final drain) and stops the worker; unfinished
    // files keep their zero header.
    ~DualChannelAudioPipeline();
    DualChannelAudioPipeline(const DualChannelAudioPipeline&) = delete;
    DualChannelAudioPipeline& operator=(const DualChannelAudioPipeline&) = delete;

    // One captured chunk, already mono: its samples, their rate in Hz and the capture service's
    // presentation time of its first sample in seconds (non-finite when the service gave none).
    // Returns at once. Chunks enqueued after finish() are dropped.
    void enqueueMicrophone(std::vector<float> samples, int sampleRate, double presentationTime);
    void enqueueSystem(std::vector<float> samples, int sampleRate, double presentationTime);

    // Blocks until every chunk enqueued before it is processed; then cancels every remaining
    // whole microphone frame (missing reference as silence; a last partial frame is dropped),
    // hands on the last microphone chunk, and finalizes the microphone file and then the system
    // file. A failure to finalize the microphone file is returned without finalizing the system
    // file. Calling it again returns the first call's result. Must not be called on the queue.
    Status<> finish();

    // Blocks until every chunk enqueued before the call has been processed (its callbacks have
    // returned). Must not be called on the queue.
    void waitUntilProcessed();

    // Ends both channels at `sessionSeconds`: whatever either channel brings past that moment is
    // dropped, so both files end there once both have reached it. Any thread; applies to every
    // chunk not yet processed.
    void endAt(double sessionSeconds);

    // Host-clock seconds of session index 0.
    double sessionEpoch() const { return m_sessionEpoch; }
    // Session seconds now, by the pipeline's host clock. Any thread.
    double sessionSecondsNow() const { return m_clock() - m_sessionEpoch; }

    // How far each channel has been placed on the timeline, in session seconds. Any thread.
    struct PlacedEnds {
        double microphone = 0.0;
        double system = 0.0;
        double both() const { return microphone < system ? microphone : system; }
    };
    PlacedEnds placedEnds() const;

    // How many system samples wait for their microphone frames; call after waitUntilProcessed().
    std::int64_t heldReferenceSamples() const { return m_referenceBuffer.count(); }

private:
    enum class Source { microphone, system };
    struct Channel {
        StreamingAudioResampler resampler;
        CaptureClockMapper clock;
        TimelineAligner aligner;
    };

    void enqueue(Source source, std::vector<float> samples, int rate, double presentationTime);
    void place(Source source, const std::vector<float>& samples, int rate, double presentationTime, double arrivalTime);
    void drainCancellation(double currentHostTime, bool force);
    void flushCleanMicrophone();
    void accumulateDiagnostics(std::span<const float> microphone, std::span<const float> reference, std::span<const float> cleaned);
    void writeChunk(WAVWriter& writer, std::span<const float> chunk);

    // Touched only on the queue (and by finish() after the queue has drained).
    std::unique_ptr<WAVWriter> m_micWriter;
    std::unique_ptr<WAVWriter> m_systemWriter;
    ChunkCallback m_onMicChunk;
    ChunkCallback m_onSystemChunk;
    HostClock m_clock;
    AudioLogSink m_log;
    const double m_sessionEpoch;
    Channel m_microphone;
    Channel m_system;
    std::unique_ptr<EchoCancelling> m_echoCanceller;
    IndexedAudioBuffer m_microphoneBuffer;
    IndexedAudioBuffer m_referenceBuffer;
    std::int64_t m_nextCancellationIndex = 0;
    std::vector<float> m_pendingCleanMicrophone;
    std::optional<std::int64_t> m_pendingCleanStartIndex;
    int m_consecutiveZeroedMicrophoneFrames = 0;
    std::int64_t m_safetyBypassUntilIndex = 0;
    double m_diagnosticRawEnergy = 0.0;
    double m_diagnosticReferenceEnergy = 0.0;
    double m_diagnosticCleanEnergy = 0.0;
    std::int64_t m_diagnosticSampleCount = 0;
    std::int64_t m_diagnosticResidualSuppressedSamples = 0;
    std::function<void(Error)> m_onWriteFailure;
    bool m_reportedWriteFailure = false;
    bool m_accepting = true;
    std::optional<Status<>> m_finishResult;
    // Written on the queue (the placed ends) or by endAt(), read from any thread.
    std::atomic<std::int64_t> m_endIndex = std::numeric_limits<std::int64_t>::max();
    std::atomic<std::int64_t> m_microphonePlacedEnd = 0;
    std::atomic<std::int64_t> m_systemPlacedEnd = 0;
    std::array<float, frameSize> m_micFrame{};
    std::array<float, frameSize> m_referenceFrame{};
    std::array<float, frameSize> m_cleanFrame{};

    // Last, so the worker stops before anything it uses is destroyed.
    SerialWorkQueue m_queue;
};

} // namespace kelvra
