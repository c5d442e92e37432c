/*
 * Transcribes a recording chunk by chunk and measures the loudness of finished segments. For each
 * chunk a worker thread reads the samples and settles the end, the speech service turns them into
 * segments, and these are shifted to file time and merged into the running list. The steps are
 * awaited in turn, so one chunk is in work at a time and segments are merged in file order. The
 * chunk's end also drives the loop, so it is set even when the chunk is silent.
 */
#include "transcription/file/wav_file_transcriber.h"

#include "audio/wav_file.h"
#include "transcription/file/wav_chunking.h"
#include "transcription/streaming/audio_level.h"
#include "transcription/streaming/segment_reconciliation.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace kelvra::WAVFileTranscriber {
namespace {

struct Chunk {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<float> samples; // empty when the chunk is silent
};

// Futures hand their result out by copy; a shared chunk is not copied.
using SharedChunk = std::shared_ptr<Chunk>;

// Reads the chunk that starts at `start` and decides where it ends.
Result<SharedChunk> readChunk(const WAVSpanReader& reader, const WAVChunking& chunking, std::int64_t start, std::int64_t total)
{
    auto shared = std::make_shared<Chunk>(Chunk{start, 0, {}});
    Chunk& chunk = *shared;
    if (chunking.bilingualMode) {
        // Reads up to 12 s and keeps only the part before the cut. With a cut at 5 s, the other 7
        // s are read again as the beginning of the next chunk.
        auto lookahead = reader.read(start, chunking.bilingualLookahead(start, total));
        if (!lookahead) {
            return lookahead.error();
        }
        chunk.end = chunking.bilingualChunkEnd(start, *lookahead);
        chunk.samples = std::move(lookahead.value());
        chunk.samples.resize(static_cast<std::size_t>(chunk.end - start));
    } else {
        chunk.end = chunking.standardChunkEnd(start, total);
        auto samples = reader.read(start, chunk.end - start);
        if (!samples) {
            return samples.error();
        }
        chunk.samples = std::move(samples.value());
    }
    // Empty samples are the sign for silence that transcribeFile checks before calling the engine.
    // The end stays valid, so the loop can still move on.
    if (rootMeanSquare(chunk.samples) < speechGateLevel) {
        chunk.samples.clear();
        chunk.samples.shrink_to_fit();
    }
    return shared;
}

QVector<TranscriptSegment> placedInFile(const QVector<TranscriptSegment>& segments, Speaker speaker, double offset)
{
    QVector<TranscriptSegment> placed;
    placed.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        // The engine counts time from the start of its chunk: for a chunk at 25 s, a segment
        // starting at 3 s belongs at 28 s.
        TranscriptSegment shifted = segment.shiftedBy(offset);
        shifted.speaker = speaker;
        shifted.speakerLabel.reset(); // an engine's segment carries text and times only
        shifted.isProvisional = false;
        placed.append(std::move(shifted));
    }
    return placed;
}

// Truncates toward zero like the sample arithmetic everywhere else; times that are not finite
// count as 0.
std::int64_t sampleIndex(double seconds, int sampleRate)
{
    const double position = seconds * sampleRate;
    if (!std::isfinite(position)) {
        return 0;
    }
    // Converting a double outside the 64-bit range to an integer is undefined, so the value is
    // first held within limits that fit.
    return static_cast<std::int64_t>(std::clamp(position, -9.0e18, 9.0e18));
}

} // namespace

QCoro::Task<Result<QVector<TranscriptSegment>>> transcribeFile(QString path, Speaker speaker,
                                                              std::shared_ptr<WhisperTranscribing> whisperService, int sampleRate,
                                                              double chunkDuration, double overlapDuration, bool bilingualMode,
                                                              SegmentsCallback onSegmentsUpdated)
{
    auto opened = WAVSpanReader::open(path);
    if (!opened) {
        co_return opened.error();
    }
    // Shared with the read task below, which also holds the chunking and the sample count by
    // value, so a worker thread uses nothing that lives in this coroutine's frame.
    const auto reader = std::make_shared<const WAVSpanReader>(std::move(opened.value()));
    const auto total = reader->sampleCount();
    if (!total) {
        co_return total.error();
    }
    const WAVChunking chunking = WAVChunking::make(sampleRate, chunkDuration, overlapDuration, bilingualMode);

    const auto read = [reader, chunking, count = *total](std::int64_t from) { return readChunk(*reader, chunking, from, count); };

    QVector<TranscriptSegment> merged;
    std::int64_t start = 0;
    // An empty file skips the loop and gives an empty list. The sample count was taken once,
    // before the first read, and bounds every chunk.
    while (start < *total) {
        // Reading and measuring the chunk is file and CPU work: off this thread. (The future is a
        // named object: temporaries inside a co_await expression are not safe with every compiler.)
        QFuture<Result<SharedChunk>> reading = QtConcurrent::run(read, start);
        Result<SharedChunk> result = co_await reading;
        if (!result) {
            co_return result.error();
        }
        const SharedChunk chunk = std::move(result.value());
        if (!chunk->samples.empty()) {
            // The samples are moved out to the service and must not be used afterwards; the
            // chunk's end is still needed below.
            Result<QVector<TranscriptSegment>> heard = co_await whisperService->transcribe(std::move(chunk->samples));
            if (!heard) {
                co_return heard.error();
            }
            const double offset = static_cast<double>(start) / sampleRate;
            reconcileInPlace(merged, placedInFile(heard.value(), speaker, offset), confirmEverything);
            // Awaited, so the next chunk is not read until the callback has finished. A silent
            // chunk does not trigger it.
            if (onSegmentsUpdated) {
                co_await onSegmentsUpdated(merged);
            }
        }
        // Without this stop, overlapping chunks would go over the tail again: a 55 s file is
        // covered by 0–30 s and 25–55 s, yet the stride would start another chunk at 50 s.
        if (chunk->end >= *total) {
            break;
        }
        start = chunking.bilingualMode ? chunk->end : start + chunking.stride();
    }
    co_return merged;
}

Result<QVector<float>> rmsLevels(const QVector<TranscriptSegment>& segments, const QString& path, int sampleRate)
{
    auto reader = WAVSpanReader::open(path);
    if (!reader) {
        return reader.error();
    }
    QVector<float> levels;
    levels.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        // A start before the file counts as 0, and an end before the start gives a count of 0
        // rather than a negative one.
        const std::int64_t first = std::max<std::int64_t>(sampleIndex(segment.startTime, sampleRate), 0);
        const std::int64_t last = sampleIndex(segment.endTime, sampleRate);
        const std::int64_t count = std::max(last, first) - first;
        if (count < 1) {
            // Still adds an entry, so the levels keep the same indices as the segments.
            levels.append(0.0f);
            continue;
        }
        auto samples = reader->read(first, count);
        if (!samples) {
            return samples.error();
        }
        levels.append(static_cast<float>(rootMeanSquare(*samples)));
    }
    return levels;
}

Result<double> audioDuration(const QString& path, int sampleRate)
{
    return WAVFile::duration(path, sampleRate);
}

} // namespace kelvra::WAVFileTranscriber
