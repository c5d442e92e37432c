#pragma once

#include "base/result.h"
#include "transcript/transcript_segment.h"
#include "transcription/speech_engine_values.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace kelvra {

// The developer benchmark of a retained recording: transcribe the whole file as the post-call job
// does, time it, and write a Markdown report into the storage folder's "benchmarks".
struct FileBenchmarkRun {
    QString engineLabel;  // names the recognizer, e.g. "Whisper (sherpa-onnx)"
    QString modelLabel;   // the model's display name
    QString sourceName;   // the WAV file's name
    double audioSeconds = 0;
    double elapsedSeconds = 0;
    QVector<TranscriptSegment> segments;
};

// "# lumra. transcription benchmark", the figures, and one "[mm:ss] text" line per segment.
QString benchmarkReportText(const FileBenchmarkRun& run);

// The model label with every run of characters other than letters, digits, ".", "_" and "-"
// replaced by "-".
QString benchmarkModelSlug(const QString& modelLabel);

// stem + "-" + engine's stored value + "-" + model slug + ".md".
QString benchmarkReportFileName(const QString& wavFileName, TranscriptionEngine engine, const QString& modelLabel);

struct FileBenchmarkRequest {
    QString wavPath;
    TranscriptionEngine engine = TranscriptionEngine::parakeet;
    QString engineLabel;
    QString modelLabel;
    std::shared_ptr<WhisperTranscribing> service;
    QString benchmarksFolder; // created when missing
};

// Seconds on a monotonic clock; injectable for tests.
using BenchmarkClock = std::function<double()>;
double monotonicSeconds();

// Transcribes the file (system channel, 30 s chunks with 5 s overlap, bilingual chunking for the
// Whisper engine), measures the time, and writes the report atomically as UTF-8. Returns the
// report's path; a transcription, file or write error is returned as it is.
QCoro::Task<Result<QString>> runFileBenchmark(FileBenchmarkRequest request, BenchmarkClock clock = &monotonicSeconds);

} // namespace kelvra
