/*
 * Turns one chunk of live audio into speaker intervals on the recording's timeline. diarize()
 * takes copies of the shared engines, runs analyseChunk() on the inference pool, then has the
 * tracker exchange the chunk's own speaker numbers for lasting identifiers, which
 * sessionIntervals() applies together with the time offset. The free functions keep no state; only
 * the tracker links one chunk to the next, so chunks have to be passed one after another.
 */
#include "transcript/speakers/sherpa/sherpa_live_speaker_diarizer.h"

#include "base/work_pools.h"
#include "transcript/speakers/sherpa/speaker_diarization_error.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvra {

Result<ChunkSpeakers> analyseChunk(const SherpaDiarizationEngine& engine, const SherpaEmbeddingExtractor& extractor,
                                   std::span<const float> samples)
{
    auto segments = engine.process(samples);
    if (!segments) {
        return segments.error();
    }
    const double rate = engine.sampleRate();
    const auto embeddingLimit = static_cast<std::size_t>(kMaximumEmbeddingSeconds * rate);
    std::map<int, std::vector<float>> speech;
    std::map<int, double> seconds;
    for (const RawSpeakerSegment& segment : *segments) {
        // Rounded outwards and clamped to the buffer, so a segment that ends past the last sample
        // is cut there. At 16000 Hz, 0.5 s to 1.25 s becomes samples 8000 up to 20000.
        const auto first = static_cast<std::size_t>(std::clamp(std::floor(segment.start * rate), 0.0, double(samples.size())));
        const auto last = static_cast<std::size_t>(std::clamp(std::ceil(segment.end * rate), 0.0, double(samples.size())));
        if (last <= first) {
            continue;
        }
        auto& audio = speech[segment.speaker];
        // The inner min keeps the unsigned subtraction from wrapping. At 16000 Hz the limit is
        // 960000 samples: with 900000 held, a stretch of 100000 adds 60000 and later ones add
        // nothing.
        const std::size_t taken = std::min(last - first, embeddingLimit - std::min(embeddingLimit, audio.size()));
        audio.insert(audio.end(), samples.begin() + static_cast<std::ptrdiff_t>(first),
                     samples.begin() + static_cast<std::ptrdiff_t>(first + taken));
        // Counts the whole stretch, including what the limit left out, so the tracker is given the
        // full speaking time.
        seconds[segment.speaker] += double(last - first) / rate;
    }
    ChunkSpeakers chunk;
    chunk.segments = std::move(*segments);
    // The map runs in ascending speaker order, and both lists grow together, which keeps their
    // indices paired. A speaker without an embedding enters neither, though its segments stay in
    // the chunk.
    for (const auto& [speaker, audio] : speech) {
        if (auto embedding = extractor.compute(audio)) {
            chunk.localSpeakers.push_back(speaker);
            chunk.embeddings.push_back({std::move(*embedding), seconds[speaker]});
        }
    }
    return chunk;
}

QVector<DiarizedSpeakerInterval> sessionIntervals(const ChunkSpeakers& chunk, const QVector<QString>& identifiers, double timeOffset)
{
    QVector<DiarizedSpeakerInterval> intervals;
    for (const RawSpeakerSegment& segment : chunk.segments) {
        const auto found = std::find(chunk.localSpeakers.begin(), chunk.localSpeakers.end(), segment.speaker);
        if (found == chunk.localSpeakers.end()) {
            continue;
        }
        const auto index = static_cast<qsizetype>(found - chunk.localSpeakers.begin());
        // Segment times count from the chunk's start: with an offset of 30, 1.5 s to 4 s becomes
        // 31.5 s to 34 s.
        intervals.append({identifiers.value(index), static_cast<double>(segment.start) + timeOffset,
                          static_cast<double>(segment.end) + timeOffset});
    }
    return intervals;
}

SherpaLiveSpeakerDiarizer::SherpaLiveSpeakerDiarizer(std::shared_ptr<SherpaDiarizationEngine> engine,
                                                     std::shared_ptr<SherpaEmbeddingExtractor> extractor, double identityThreshold)
    : m_engine(std::move(engine)), m_extractor(std::move(extractor)), m_tracker(std::make_shared<SpeakerIdentityTracker>(identityThreshold))
{
}

QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> SherpaLiveSpeakerDiarizer::diarize(std::vector<float> samples, int sampleRate,
                                                                                        double timeOffset)
{
    // Only copies after the first await: the object may be cleaned up meanwhile.
    const std::shared_ptr<SherpaDiarizationEngine> engine = m_engine;
    const std::shared_ptr<SherpaEmbeddingExtractor> extractor = m_extractor;
    const std::shared_ptr<SpeakerIdentityTracker> tracker = m_tracker;
    if (!engine || !extractor) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::released);
    }
    if (sampleRate != engine->sampleRate()) {
        co_return SpeakerDiarizationError(SpeakerDiarizationError::Kind::unsupportedSampleRate, QString::number(sampleRate));
    }
    // The future is made in a statement of its own: g++ 12 destroys a capturing lambda that is a
    // temporary of a co_await expression twice.
    auto audio = std::make_shared<const std::vector<float>>(std::move(samples));
    // The lambda owns its engines and audio by shared pointer, so they last until the worker is
    // done, even if cleanup() runs in between.
    auto analysing = QtConcurrent::run(&WorkPools::inference(), [engine, extractor, audio] { return analyseChunk(*engine, *extractor, *audio); });
    Result<ChunkSpeakers> chunk = co_await analysing;
    if (!chunk) {
        co_return chunk.error();
    }
    // Chunks come one at a time, so the tracker is only ever touched here, between awaits.
    const QVector<QString> identifiers = tracker->assign(chunk->embeddings);
    co_return sessionIntervals(*chunk, identifiers, timeOffset);
}

void SherpaLiveSpeakerDiarizer::cleanup()
{
    // Gives up this object's references only; an analysis under way finishes on its own. Later
    // calls of diarize() return the released error, while the tracker stays for speakerCount().
    m_engine.reset();
    m_extractor.reset();
}

} // namespace kelvra
