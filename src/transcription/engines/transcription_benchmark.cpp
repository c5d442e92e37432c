/*
 * Formats one finished engine call as a line for the application log and passes the same sample to
 * a replaceable recorder; recordInBenchmarkLog is such a recorder, forwarding the sample to the
 * shared JSON-lines logger.
 */
#include "transcription/engines/transcription_benchmark.h"

#include "base/logger.h"
#include "transcription/engines/transcription_benchmark_logger.h"

namespace kelvra {

QString TranscriptionBenchmarkSample::logLine() const
{
    return QStringLiteral("engine=%1 model=%2 audioSeconds=%3 inferenceSeconds=%4 rtfx=%5")
        .arg(engine, model, QString::asprintf("%.3f", audioSeconds), QString::asprintf("%.3f", inferenceSeconds),
             QString::asprintf("%.3f", realTimeFactor()));
}

void recordInBenchmarkLog(const TranscriptionBenchmarkSample& sample)
{
    TranscriptionBenchmarkLogger::shared().record(sample.engine, sample.model, sample.audioSeconds, sample.inferenceSeconds, sample.segmentCount);
}

void reportBenchmark(const TranscriptionBenchmarkSample& sample, const BenchmarkRecorder& recorder)
{
    KelvraLogger::log(QStringLiteral("benchmark"), sample.logLine());
    // Calling an empty std::function throws, so a caller without a recorder gets the log line
    // alone.
    if (recorder) {
        recorder(sample);
    }
}

} // namespace kelvra
