#pragma once

#include "transcript/transcript_segment.h"
#include "transcription/streaming/confirmed_segments.h"
#include "transcription/streaming/rolling_audio_window.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace kelvra {

// The durations that pace a live transcriber. The defaults are the live timing every recording
// uses (live()); tests pass others. Together they set the live path's cost: each channel transcribes
// up to rollingWindowDuration / updateInterval seconds of audio per second of meeting.
struct StreamingTranscriberTiming {
    double rollingWindowDuration = 5.0; // s of audio each pass transcribes, at most
    double updateInterval = 0.5;        // s of new audio between passes, at least
    double minimumInitialAudio = 1.25;  // s of audio before the first pass
    double confirmationLag = 2.5;       // segments ending this long before the newest audio are final
    int sampleRate = 16000;

    // The timing of a recording's live transcript.
    static StreamingTranscriberTiming live() { return {}; }
};

// The live transcript of one channel. It keeps the most recent seconds of the channel's audio,
// transcribes that whole window again each time enough new audio has arrived, and turns the
// overlapping results into one list: segments that end well before the newest audio are confirmed
// and never change again, the rest are provisional and replaced by the next pass. After every pass
// the confirmed and provisional segments are published together.
//
// A main-thread actor: every method runs on the thread that owns the object, state changes only
// between awaits, and passes never overlap (requests made while one runs fold into one more). The
// engine call is the only suspension of a pass; the engine runs it off this thread. The owner keeps
// the transcriber alive while it awaits flush() or visibleSegments().
class StreamingTranscriber : public QObject {
    Q_OBJECT
public:
    // Receives the visible segments after each publishing pass; awaited before the next pass.
    using SegmentsCallback = std::function<QCoro::Task<>(QVector<TranscriptSegment>)>;

    using Timing = StreamingTranscriberTiming;

    StreamingTranscriber(std::shared_ptr<WhisperTranscribing> whisperService, Speaker speaker, Timing timing = {},
                         SegmentsCallback onSegmentsUpdated = {}, QObject* parent = nullptr);
    ~StreamingTranscriber() override;

    // A chunk of 16 kHz mono audio whose last sample is at session time `timestamp`. Only the first
    // chunk's time is used; later chunks are taken to follow on without gaps.
    void appendAudio(std::span<const float> samples, double timestamp);

    // Runs a final pass over the window, which confirms everything, and waits for it.
    QCoro::Task<> flush();

    // Stops at once: pending audio and provisional segments are discarded, confirmed segments kept,
    // and nothing is published afterwards.
    void cancel();

    // After any running pass has ended: the confirmed segments (not provisional) followed by the
    // provisional ones (provisional), stably sorted by start time.
    QCoro::Task<QVector<TranscriptSegment>> visibleSegments();

    Speaker speaker() const { return m_speaker; }
    bool isCancelled() const { return m_cancelled; }
    // Session time of the first sample in the window, and of the first sample ever received.
    double bufferStartTimestamp() const;
    double streamStartTimestamp() const { return m_streamStartTimestamp; }
    std::size_t bufferedSampleCount() const { return m_window.size(); }

Q_SIGNALS:
    // The processing loop has ended (flush() and visibleSegments() wait for it).
    void processingIdle();

private:
    struct PassInput {
        std::vector<float> samples;
        double start = 0;
        double end = 0;
    };

    void commitProvisionalBefore(double cutoff);
    void scheduleProcessing();
    QCoro::Task<> runProcessingLoop(std::uint64_t generation);
    QCoro::Task<> runPass(PassInput input, bool final, std::uint64_t generation);
    QCoro::Task<> publish();
    QCoro::Task<> waitUntilIdle();
    bool passAbandoned(std::uint64_t generation) const { return m_cancelled || generation != m_loopGeneration; }
    QVector<TranscriptSegment> placedOnSessionTimeline(const QVector<TranscriptSegment>& segments, double offset) const;
    QVector<TranscriptSegment> visibleNow() const;
    std::int64_t receivedSampleCount() const { return m_window.droppedSamples() + static_cast<std::int64_t>(m_window.size()); }
    double sessionTimeOfSample(std::int64_t index) const;

    std::shared_ptr<WhisperTranscribing> m_whisperService;
    Speaker m_speaker;
    SegmentsCallback m_onSegmentsUpdated;
    Timing m_timing;
    std::int64_t m_initialSamples;
    std::int64_t m_updateSamples;

    RollingAudioWindow m_window;
    double m_streamStartTimestamp = 0;
    bool m_hasReceivedAudio = false;
    ConfirmedSegments m_confirmed;
    QVector<TranscriptSegment> m_provisional;
    // Samples received when the latest pass took its snapshot (its audio end); none before the first.
    std::optional<std::int64_t> m_lastInferenceSampleEnd;
    bool m_hasUnpublishedCommit = false;
    bool m_inferenceRequested = false;
    bool m_finalInferenceRequested = false;
    bool m_processingActive = false;
    std::uint64_t m_loopGeneration = 0; // a loop from an older generation was forgotten by cancel()
    bool m_cancelled = false;
};

} // namespace kelvra
