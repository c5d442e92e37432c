/*
 * Feeds audio into a rolling window and, once enough is new, starts a coroutine loop that copies
 * the window, transcribes it, reconciles the result with the confirmed list and publishes.
 * Requests are only flags, so those made during a pass lead to one further turn of the loop. Time
 * is derived from the count of received samples, which ties window positions to the session
 * timeline. Each suspension can let new audio, a cancel or destruction in, so the code after an
 * await checks again before it touches state.
 */
#include "transcription/streaming/streaming_transcriber.h"

#include "base/logger.h"
#include "transcription/streaming/audio_level.h"
#include "transcription/streaming/segment_reconciliation.h"
#include "transcription/streaming/transcript_text_repair.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kelvra {
namespace {

// Rounded to the nearest sample: 1.25 s at 16000 Hz is 20000 samples.
std::int64_t samplesIn(double seconds, int sampleRate)
{
    return std::llround(seconds * sampleRate);
}

QVector<TranscriptSegment> markedProvisional(QVector<TranscriptSegment> segments, bool provisional)
{
    for (TranscriptSegment& segment : segments) {
        segment.isProvisional = provisional;
    }
    return segments;
}

} // namespace

StreamingTranscriber::StreamingTranscriber(std::shared_ptr<WhisperTranscribing> whisperService, Speaker speaker, Timing timing,
                                           SegmentsCallback onSegmentsUpdated, QObject* parent)
    : QObject(parent)
    , m_whisperService(std::move(whisperService))
    , m_speaker(speaker)
    , m_onSegmentsUpdated(std::move(onSegmentsUpdated))
    , m_timing(timing)
    , m_initialSamples(samplesIn(timing.minimumInitialAudio, timing.sampleRate))
    , m_updateSamples(samplesIn(timing.updateInterval, timing.sampleRate))
    , m_window(static_cast<std::size_t>(std::max<std::int64_t>(samplesIn(timing.rollingWindowDuration, timing.sampleRate), 0)))
{
}

StreamingTranscriber::~StreamingTranscriber() = default;

// The index counts from the first sample ever received, not from the start of the window.
double StreamingTranscriber::sessionTimeOfSample(std::int64_t index) const
{
    return m_streamStartTimestamp + static_cast<double>(index) / m_timing.sampleRate;
}

double StreamingTranscriber::bufferStartTimestamp() const
{
    return sessionTimeOfSample(m_window.droppedSamples());
}

void StreamingTranscriber::appendAudio(std::span<const float> samples, double timestamp)
{
    if (m_cancelled || samples.empty()) {
        return;
    }
    if (!m_hasReceivedAudio) {
        // The timestamp marks the chunk's end, so its length is subtracted: 1600 samples at 16000
        // Hz ending at 3.0 s start the stream at 2.9 s. The start is never below zero.
        m_streamStartTimestamp = std::max(timestamp - static_cast<double>(samples.size()) / m_timing.sampleRate, 0.0);
        m_hasReceivedAudio = true;
    }
    // The window start moves only when samples are dropped, so this is the one moment when
    // provisional text can fall out of it.
    if (m_window.append(samples) > 0) {
        commitProvisionalBefore(bufferStartTimestamp());
    }

    const std::int64_t received = receivedSampleCount();
    const bool enoughToStart = received >= m_initialSamples;
    // Counted from the end of the latest snapshot, not from when its pass finished, so audio that
    // arrives during a pass counts. At the default 0.5 s this takes 8000 samples.
    const bool enoughNewAudio = !m_lastInferenceSampleEnd || received - *m_lastInferenceSampleEnd >= m_updateSamples;
    if (enoughToStart && enoughNewAudio) {
        m_inferenceRequested = true;
        scheduleProcessing();
    }
}

// Provisional segments that fell out of the window will never be transcribed again: what lies
// before the window's new start is final.
void StreamingTranscriber::commitProvisionalBefore(double cutoff)
{
    ReconciledSegments parts = partitionAt(m_provisional, cutoff);

    if (parts.confirmed.isEmpty()) {
        return;
    }
    m_confirmed.append(std::move(parts.confirmed));
    m_provisional = std::move(parts.provisional);
    // Nothing is published from here. The flag makes the next pass publish the change even if its
    // audio is silent.
    m_hasUnpublishedCommit = true;
}

void StreamingTranscriber::scheduleProcessing()
{
    if (m_processingActive || m_cancelled) {
        return;
    }
    // Set before the timer fires, so further requests in the meantime do not start a second loop.
    m_processingActive = true;
    const std::uint64_t generation = m_loopGeneration;
    // The loop starts from the event loop, never inside the caller's appendAudio() or flush().
    QTimer::singleShot(0, this, [this, generation] { runProcessingLoop(generation); });
}

QCoro::Task<> StreamingTranscriber::runProcessingLoop(std::uint64_t generation)
{
    // Becomes null if the transcriber is destroyed while a pass is suspended; no member may be
    // touched after that.
    const QPointer<StreamingTranscriber> self(this);
    while (m_inferenceRequested && !passAbandoned(generation)) {
        // The flags are taken and cleared before the pass suspends. Clearing them afterwards would
        // lose a request, or a flush, made while it was running.
        const bool final = m_finalInferenceRequested;
        m_inferenceRequested = false;
        m_finalInferenceRequested = false;

        const auto window = m_window.samples();
        // The samples are copied because the window's span points into storage that appendAudio()
        // can move or overwrite while the engine works.
        PassInput input{std::vector<float>(window.begin(), window.end()), bufferStartTimestamp(),
                        sessionTimeOfSample(receivedSampleCount())};
        // Recorded for silent and failed passes too, so they also wait for new audio before the
        // next ordinary pass.
        m_lastInferenceSampleEnd = receivedSampleCount();

        co_await runPass(std::move(input), final, generation);
        if (!self) {
            co_return;
        }
    }
    if (generation != m_loopGeneration) {
        co_return; // cancel() forgot this loop
    }
    m_processingActive = false;
    if (m_inferenceRequested && !m_cancelled) {
        scheduleProcessing();
    }
    Q_EMIT processingIdle();
}

QCoro::Task<> StreamingTranscriber::runPass(PassInput input, bool final, std::uint64_t generation)
{
    if (passAbandoned(generation)) {
        co_return;
    }
    if (input.samples.empty() || rootMeanSquare(input.samples) < speechGateLevel) {
        // Silence is never sent to the engine; the last pass of a recording still makes its
        // provisional segments final.
        if (final && !m_provisional.isEmpty()) {
            m_confirmed.append(std::exchange(m_provisional, {}));
            co_await publish();
        } else if (m_hasUnpublishedCommit) {
            co_await publish();
        }
        co_return;
    }

    const QPointer<StreamingTranscriber> self(this);
    // This local reference keeps the engine alive through the call even if the transcriber is
    // destroyed meanwhile.
    const std::shared_ptr<WhisperTranscribing> engine = m_whisperService;
    Result<QVector<TranscriptSegment>> result = co_await engine->transcribe(std::move(input.samples));
    // A failed pass changes neither list and publishes nothing. This branch uses no member, so it
    // can come before the check that the object still exists.
    if (!result) {
        KelvraLogger::log(QStringLiteral("transcription"),
                          QStringLiteral("Realtime transcription pass failed: ") + result.error().description());
        co_return;
    }
    if (!self || passAbandoned(generation)) {
        co_return;
    }

    // The shift uses the start saved with the snapshot, since the window may have moved on during
    // the call.
    QVector<TranscriptSegment> segments = placedOnSessionTimeline(result.value(), input.start);
    // With audio up to 10.0 s and the default lag of 2.5 s, what ends by 7.5 s is confirmed.
    const double cutoff = final ? confirmEverything : input.end - m_timing.confirmationLag;
    // Audio arriving during the call may have committed older provisional segments. Reconciling
    // with the list as it is now cuts away what they already cover.
    QVector<TranscriptSegment> provisional = m_confirmed.reconcile(std::move(segments), cutoff);
    // The old provisional segments are replaced, not merged, because this pass heard their stretch
    // of audio again.
    m_provisional = final ? QVector<TranscriptSegment>{} : std::move(provisional);
    co_await publish();
}

QVector<TranscriptSegment> StreamingTranscriber::placedOnSessionTimeline(const QVector<TranscriptSegment>& segments, double offset) const
{
    QVector<TranscriptSegment> placed;
    placed.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        TranscriptSegment shifted = segment.shiftedBy(offset);
        shifted.speaker = m_speaker;
        shifted.speakerLabel.reset(); // an engine's segment carries text and times only
        shifted.isProvisional = false;
        shifted.text = collapseRepeatedPhrases(segment.text);
        if (shifted.text != segment.text || (shifted.words && shifted.words->isEmpty())) {
            shifted.words.reset(); // word times would not match the repaired text
        }
        placed.append(std::move(shifted));
    }
    return placed;
}

QCoro::Task<> StreamingTranscriber::publish()
{
    // Cleared before the callback is awaited, so a commit made while it runs sets the flag again
    // and is not lost.
    m_hasUnpublishedCommit = false;
    if (!m_onSegmentsUpdated || m_cancelled) {
        co_return;
    }
    // The callback may outlive this object's interest in it; keep a copy for the call.
    const SegmentsCallback callback = m_onSegmentsUpdated;
    co_await callback(visibleNow());
}

// Works on a marked copy, so the stored provisional segments keep their flags. The merge needs
// both lists sorted; the confirmed one already is.
QVector<TranscriptSegment> StreamingTranscriber::visibleNow() const
{
    const QVector<TranscriptSegment>& confirmed = m_confirmed.inTimeOrder();
    QVector<TranscriptSegment> provisional = markedProvisional(m_provisional, true);
    std::stable_sort(provisional.begin(), provisional.end(), TranscriptSegment::startsBefore);
    QVector<TranscriptSegment> visible;
    visible.reserve(confirmed.size() + provisional.size());
    // Confirmed segments come first among equal start times, as in a stable sort of both lists.
    std::merge(confirmed.cbegin(), confirmed.cend(), std::make_move_iterator(provisional.begin()),
               std::make_move_iterator(provisional.end()), std::back_inserter(visible), TranscriptSegment::startsBefore);
    return visible;
}

QCoro::Task<> StreamingTranscriber::waitUntilIdle()
{
    // The state is tested again after each signal, as a new loop may have been scheduled before
    // this coroutine resumes.
    while (m_processingActive && !m_cancelled) {
        co_await qCoro(this, &StreamingTranscriber::processingIdle);
    }
}

QCoro::Task<> StreamingTranscriber::flush()
{
    if (m_cancelled || !m_hasReceivedAudio || m_window.empty()) {
        co_return;
    }
    m_inferenceRequested = true;
    m_finalInferenceRequested = true;
    // If a loop is already active this does nothing; that loop sees the flags after its current
    // pass and runs the final one, and the wait below covers both.
    scheduleProcessing();
    co_await waitUntilIdle();
}

QCoro::Task<QVector<TranscriptSegment>> StreamingTranscriber::visibleSegments()
{
    co_await waitUntilIdle();
    co_return visibleNow();
}

void StreamingTranscriber::cancel()
{
    m_cancelled = true;
    // A loop suspended in a pass finds a different generation when it resumes and leaves without
    // changing the state or signalling idle a second time.
    ++m_loopGeneration;
    const bool wasProcessing = m_processingActive;
    m_processingActive = false;
    m_inferenceRequested = false;
    m_finalInferenceRequested = false;
    m_window.clear();
    m_provisional.clear();
    m_hasUnpublishedCommit = false;
    // The forgotten loop will not signal any more, so coroutines waiting for idle are released
    // here, after all state has been reset.
    if (wasProcessing) {
        Q_EMIT processingIdle();
    }
}

} // namespace kelvra
