/*
 * Carries captured chunks from any thread to one worker, which places them on a shared timeline,
 * cancels echo in the microphone channel and writes both files. enqueue() stamps the arrival and
 * posts to place(), which resamples, maps the clock and aligns. System audio is then written at
 * once and also kept as the echo reference, while microphone audio waits in its buffer for
 * drainCancellation(). Cleaned frames gather until flushCleanMicrophone() writes and hands them
 * on. finish() forces the remaining frames through this path before it finalizes the files.
 */
#include "audio/dual_channel_audio_pipeline.h"

#include "audio/acoustic_echo_canceller.h"
#include "audio/audio_error.h"
#include "audio/session_timeline.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvra {
namespace {

float peak(std::span<const float> samples)
{
    float result = 0.0f;
    for (const float x : samples) {
        result = std::max(result, std::abs(x));
    }
    return result;
}

// Summed in double because the diagnostic totals run over 480000 samples, where float would lose
// the small terms.
double sumOfSquares(std::span<const float> samples)
{
    double sum = 0.0;
    for (const float x : samples) {
        sum += static_cast<double>(x) * x;
    }
    return sum;
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

const QString recordingCategory = QStringLiteral("recording");

} // namespace

// Members are initialised in the order of their declaration, so m_clock is ready when
// m_sessionEpoch calls it. Swapping those two declarations would call a clock that does not exist
// yet.
DualChannelAudioPipeline::DualChannelAudioPipeline(std::unique_ptr<WAVWriter> micWriter, std::unique_ptr<WAVWriter> systemWriter,
                                                   ChunkCallback onMicChunk, ChunkCallback onSystemChunk, Options options)
    : m_micWriter(std::move(micWriter))
    , m_systemWriter(std::move(systemWriter))
    , m_onMicChunk(std::move(onMicChunk))
    , m_onSystemChunk(std::move(onSystemChunk))
    , m_clock(options.clock ? std::move(options.clock) : HostClock(monotonicHostSeconds))
    , m_log(std::move(options.log))
    , m_sessionEpoch(m_clock())
    , m_echoCanceller(options.echoCanceller ? std::move(options.echoCanceller)
                                            : std::make_unique<AcousticEchoCanceller>(echoFilterDuration))
    , m_onWriteFailure(std::move(options.onWriteFailure))
    , m_queue(QString::fromLatin1(queueLabel))
{
    Q_ASSERT(m_micWriter && m_systemWriter);
    // Ten frames of 160 samples fill a chunk exactly, so appending frames never has to reallocate.
    m_pendingCleanMicrophone.reserve(static_cast<std::size_t>(cleanChunkSamples));
}

DualChannelAudioPipeline::~DualChannelAudioPipeline() = default;

void DualChannelAudioPipeline::enqueueMicrophone(std::vector<float> samples, int rate, double presentationTime)
{
    enqueue(Source::microphone, std::move(samples), rate, presentationTime);
}

void DualChannelAudioPipeline::enqueueSystem(std::vector<float> samples, int rate, double presentationTime)
{
    enqueue(Source::system, std::move(samples), rate, presentationTime);
}

void DualChannelAudioPipeline::enqueue(Source source, std::vector<float> samples, int rate, double presentationTime)
{
    // Read on the calling thread, before posting, so that time spent waiting in the queue does not
    // shift the chunk on the timeline.
    const double arrivalTime = m_clock();
    m_queue.post([this, source, samples = std::move(samples), rate, presentationTime, arrivalTime] {
        place(source, samples, rate, presentationTime, arrivalTime);
    });
}

Status<> DualChannelAudioPipeline::finish()
{
    // The drain below waits for the worker, so it cannot be run from the worker itself.
    if (m_queue.isCurrent()) {
        return Error(AudioError(AudioError::Kind::finishOnPipelineQueue));
    }
    if (m_finishResult) {
        return *m_finishResult;
    }
    // This task runs behind every chunk already queued, and m_accepting changes only here, so
    // those chunks are still placed and later ones are dropped. With force set, the time passed to
    // the drain does not decide which frames run.
    m_queue.sync([this] {
        m_accepting = false;
        drainCancellation(std::numeric_limits<double>::infinity(), true);
        flushCleanMicrophone();
    });

    Status<> result = Ok{};
    if (auto mic = m_micWriter->finalize(); !mic) {
        result = mic.error();
    } else if (auto system = m_systemWriter->finalize(); !system) {
        result = system.error();
    }
    m_finishResult = result;
    return result;
}

void DualChannelAudioPipeline::endAt(double sessionSeconds)
{
    // A time that has no timeline index sets the largest index, which means no end at all.
    m_endIndex.store(SessionTimeline::index(sessionSeconds).value_or(std::numeric_limits<std::int64_t>::max()));
}

DualChannelAudioPipeline::PlacedEnds DualChannelAudioPipeline::placedEnds() const
{
    // The two ends are loaded one after the other, so they need not describe the same instant.
    return {static_cast<double>(m_microphonePlacedEnd.load()) / sampleRate, static_cast<double>(m_systemPlacedEnd.load()) / sampleRate};
}

void DualChannelAudioPipeline::waitUntilProcessed()
{
    if (!m_queue.isCurrent()) {
        // An empty task is enough: once it has run, everything queued before it has run too.
        m_queue.sync([] {});
    }
}

void DualChannelAudioPipeline::place(Source source, const std::vector<float>& samples, int rate, double presentationTime,
                                     double arrivalTime)
{
    if (!m_accepting) {
        return;
    }
    Channel& channel = source == Source::microphone ? m_microphone : m_system;
    const std::span<const float> resampled = channel.resampler.process(samples, rate);
    // A chunk that yields no output stops before the clock mapper, so it cannot fix the channel's
    // presentation offset.
    if (resampled.empty()) {
        return;
    }
    // Measured on the resampled output, since that is what takes up room on the timeline: 320
    // samples last 0.02 s.
    const double duration = static_cast<double>(resampled.size()) / sampleRate;
    const double start = channel.clock.startTime(presentationTime, arrivalTime, duration);
    const std::optional<std::int64_t> index = SessionTimeline::index(start - m_sessionEpoch);
    if (!index) {
        logAudioEvent(m_log, recordingCategory,
                      QStringLiteral("Audio chunk dropped: start time out of range channel=%1 presentationTime=%2")
                          .arg(source == Source::microphone ? QStringLiteral("microphone") : QStringLiteral("system"),
                               shortest(presentationTime)));
        return;
    }
    // The aligner knows nothing of the end index; the cut comes afterwards. The placed end can
    // therefore pass the moment given to endAt(), which lets a caller of placedEnds() see that a
    // channel has reached it.
    const std::optional<TimelinePlacement> aligned = channel.aligner.align(resampled, *index);
    (source == Source::microphone ? m_microphonePlacedEnd : m_systemPlacedEnd).store(channel.aligner.nextIndex());
    const std::optional<TimelinePlacement> placement = aligned ? placementBefore(*aligned, m_endIndex.load()) : aligned;
    if (!placement) {
        return;
    }

    if (source == Source::microphone) {
        m_microphoneBuffer.appendSilence(placement->leadingSilence, placement->startIndex);
        m_microphoneBuffer.append(placement->samples, placement->startIndex + placement->leadingSilence);
    } else {
        std::vector<float> chunk;
        chunk.reserve(static_cast<std::size_t>(placement->count()));
        // The leading silence becomes part of the chunk, so the file, the echo reference and the
        // callback all receive the same gapless samples. The first two take theirs before the
        // callback is given the vector by move.
        chunk.resize(static_cast<std::size_t>(placement->leadingSilence), 0.0f);
        chunk.insert(chunk.end(), placement->samples.begin(), placement->samples.end());
        writeChunk(*m_systemWriter, chunk);
        m_referenceBuffer.append(chunk, placement->startIndex);
        if (m_referenceBuffer.count() > referenceHoldSamples) {
            m_referenceBuffer.trim(m_referenceBuffer.endIndex() - referenceHoldSamples);
        }
        if (m_onSystemChunk) {
            m_onSystemChunk(std::move(chunk), static_cast<double>(channel.aligner.nextIndex()) / sampleRate);
        }
    }
    // Either channel can release frames: microphone chunks bring them, system chunks bring the
    // reference they wait for. The 0.5 s limit is thus checked only when a chunk has been placed,
    // against that chunk's arrival time.
    drainCancellation(arrivalTime, false);
}

void DualChannelAudioPipeline::drainCancellation(double currentHostTime, bool force)
{
    // An arrival time without an index counts as infinitely late, so no frame is held back for its
    // reference.
    const std::int64_t now = SessionTimeline::index(currentHostTime - m_sessionEpoch).value_or(std::numeric_limits<std::int64_t>::max());
    for (;;) {
        const std::int64_t f = m_nextCancellationIndex;
        const std::int64_t g = f + frameSize;
        if (m_microphoneBuffer.endIndex() < g) {
            return; // not a whole frame of microphone audio yet
        }
        // The frame at 16000 ends at 16160; without its reference it waits until now reaches
        // 24160, which is 1.51 s into the session.
        if (!force && m_referenceBuffer.endIndex() < g && g + referenceWaitSamples > now) {
            return; // wait for the system audio that covers this frame, up to 0.5 s past its end
        }
        m_microphoneBuffer.copy(f, m_micFrame);
        // Reference samples that are absent come out of copy() as zeros, so a late or lost system
        // channel means cancelling against silence.
        m_referenceBuffer.copy(f, m_referenceFrame);

        std::span<const float> clean = m_micFrame;
        // During a bypass the microphone frame passes through unchanged and the canceller is not
        // fed.
        if (f >= m_safetyBypassUntilIndex) {
            m_echoCanceller->process(m_micFrame, m_referenceFrame, m_cleanFrame);
            clean = m_cleanFrame;
            if (m_echoCanceller->isSuppressingResidualEcho()) {
                m_diagnosticResidualSuppressedSamples += frameSize;
            }
        }

        // Zero output counts only while the input is live, so a muted or silent microphone never
        // triggers the bypass. Any other frame restarts the count.
        if (peak(m_micFrame) > liveInputPeak && peak(clean) == 0.0f) {
            ++m_consecutiveZeroedMicrophoneFrames;
        } else {
            m_consecutiveZeroedMicrophoneFrames = 0;
        }
        if (m_consecutiveZeroedMicrophoneFrames >= zeroedFramesBeforeBypass) {
            m_echoCanceller->reset();
            m_consecutiveZeroedMicrophoneFrames = 0;
            // If the first 50 frames all come out as zero, the last of them has f = 7840 and the
            // canceller next runs at 87840. This frame is already replaced by the raw microphone;
            // the 49 before it stay as they were.
            m_safetyBypassUntilIndex = f + safetyBypassSamples;
            logAudioEvent(m_log, recordingCategory, QStringLiteral("AEC safety bypass activated after implausible digital-zero output"));
            clean = m_micFrame;
        }

        accumulateDiagnostics(m_micFrame, m_referenceFrame, clean);

        if (!m_pendingCleanStartIndex) {
            m_pendingCleanStartIndex = f;
        }
        m_pendingCleanMicrophone.insert(m_pendingCleanMicrophone.end(), clean.begin(), clean.end());
        if (static_cast<std::int64_t>(m_pendingCleanMicrophone.size()) >= cleanChunkSamples) {
            flushCleanMicrophone();
        }

        // Each frame is cancelled once. System audio that turns up afterwards for it still goes to
        // its file and callback, but cannot change the cleaned microphone.
        m_nextCancellationIndex = g;
        m_microphoneBuffer.trim(g);
        m_referenceBuffer.trim(g);
    }
}

void DualChannelAudioPipeline::flushCleanMicrophone()
{
    if (m_pendingCleanMicrophone.empty() || !m_pendingCleanStartIndex) {
        return;
    }
    // Copied rather than moved out, so the reserved storage stays with the member while the chunk
    // itself can be given away.
    std::vector<float> chunk(m_pendingCleanMicrophone.begin(), m_pendingCleanMicrophone.end());
    const std::int64_t start = *m_pendingCleanStartIndex;
    m_pendingCleanMicrophone.clear(); // keeps its capacity
    m_pendingCleanStartIndex.reset();
    writeChunk(*m_micWriter, chunk);
    if (m_onMicChunk) {
        // Worked out before the move empties the chunk: 1600 samples from index 16000 end at 1.1
        // s.
        const double end = static_cast<double>(start + static_cast<std::int64_t>(chunk.size())) / sampleRate;
        m_onMicChunk(std::move(chunk), end);
    }
}

void DualChannelAudioPipeline::writeChunk(WAVWriter& writer, std::span<const float> chunk)
{
    // The chunk still goes downstream when it could not be written: the live transcript keeps
    // what the file lost. The writer logs the failure; the receiver hears of the first one.
    const Status<> written = writer.write(chunk);
    if (!written && !m_reportedWriteFailure) {
        m_reportedWriteFailure = true;
        if (m_onWriteFailure) {
            m_onWriteFailure(written.error());
        }
    }
}

void DualChannelAudioPipeline::accumulateDiagnostics(std::span<const float> microphone, std::span<const float> reference,
                                                     std::span<const float> cleaned)
{
    m_diagnosticRawEnergy += sumOfSquares(microphone);
    m_diagnosticReferenceEnergy += sumOfSquares(reference);
    m_diagnosticCleanEnergy += sumOfSquares(cleaned);
    m_diagnosticSampleCount += static_cast<std::int64_t>(microphone.size());
    // With 160 samples a frame, a line is logged after 3000 frames. If 1500 of them were
    // suppressed, it reports 50 percent.
    if (m_diagnosticSampleCount < diagnosticsIntervalSamples) {
        return;
    }
    const auto count = static_cast<double>(m_diagnosticSampleCount);
    logAudioEvent(m_log, recordingCategory,
                  QStringLiteral("AEC levels rawRMS=") + shortest(std::sqrt(m_diagnosticRawEnergy / count))
                      + QStringLiteral(" referenceRMS=") + shortest(std::sqrt(m_diagnosticReferenceEnergy / count))
                      + QStringLiteral(" cleanRMS=") + shortest(std::sqrt(m_diagnosticCleanEnergy / count))
                      + QStringLiteral(" residualSuppressionPercent=")
                      + shortest(static_cast<double>(m_diagnosticResidualSuppressedSamples) * 100.0 / count));
    // All totals restart together, so each line describes its own interval only. A shorter
    // remainder at the end of the recording is not logged.
    m_diagnosticRawEnergy = 0.0;
    m_diagnosticReferenceEnergy = 0.0;
    m_diagnosticCleanEnergy = 0.0;
    m_diagnosticSampleCount = 0;
    m_diagnosticResidualSuppressedSamples = 0;
}

} // namespace kelvra
