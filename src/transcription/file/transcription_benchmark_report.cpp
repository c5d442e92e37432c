/*
 * Times a whole-file transcription and saves the figures and text as a Markdown report. The run
 * transcribes first, stops the clock, looks up the audio length, and only then creates the folder
 * and writes. An error at one step is returned at once, so a failed transcription leaves no folder
 * or report behind. The text and naming helpers work on their arguments alone and touch no files.
 */
#include "transcription/file/transcription_benchmark_report.h"

#include "base/file_system_error.h"
#include "transcription/file/wav_file_transcriber.h"
#include "transcription/streaming/transcript_text_repair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace kelvra {
namespace {

QString seconds(double value)
{
    return QString::asprintf("%.2f", value);
}

QString transcriptLine(const TranscriptSegment& segment)
{
    // Fractions of a second are cut off and minutes run on past the hour: 75.9 s gives [01:15] and
    // 3725 s gives [62:05].
    const auto wholeSeconds = static_cast<long long>(segment.startTime);
    return QString::asprintf("[%02lld:%02lld] ", wholeSeconds / 60, wholeSeconds % 60) + segment.text;
}

Status<> writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return FileSystemError(FileSystemError::Kind::createFile, path, file.errorString());
    }
    // A short write returns before the commit, and without a commit QSaveFile leaves a file
    // already at this path as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return Ok{};
}

} // namespace

QString benchmarkReportText(const FileBenchmarkRun& run)
{
    qsizetype words = 0;
    QStringList lines;
    for (const TranscriptSegment& segment : run.segments) {
        words += whitespaceWords(segment.text).size();
        lines.append(transcriptLine(segment));
    }
    // Above 1 is faster than real time: 600 s of audio in 60 s gives 10.00x. An elapsed time of
    // zero or less gives 0 instead of a division by zero.
    const double factor = run.elapsedSeconds > 0 ? run.audioSeconds / run.elapsedSeconds : 0.0;
    return QStringLiteral("# lumra. transcription benchmark\n\n- Engine: ") + run.engineLabel + QStringLiteral("\n- Model: ") +
           run.modelLabel + QStringLiteral("\n- Source: ") + run.sourceName + QStringLiteral("\n- Audio represented in transcript: ") +
           seconds(run.audioSeconds) + QStringLiteral(" seconds\n- End-to-end transcription time: ") + seconds(run.elapsedSeconds) +
           QStringLiteral(" seconds\n- End-to-end real-time factor: ") + seconds(factor) + QStringLiteral("x\n- Transcript segments: ") +
           QString::number(run.segments.size()) + QStringLiteral("\n- Whitespace-delimited words: ") + QString::number(words) +
           QStringLiteral("\n\n## Transcript\n\n") + lines.join(QLatin1Char('\n'));
}

QString benchmarkModelSlug(const QString& modelLabel)
{
    // The + folds a run of replaced characters into one dash, so "Large v3 (Turbo)" becomes
    // "Large-v3-Turbo-".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    return QString(modelLabel).replace(unsafe, QStringLiteral("-"));
}

QString benchmarkReportFileName(const QString& wavFileName, TranscriptionEngine engine, const QString& modelLabel)
{
    // Only the last suffix is dropped: "call.2.wav" with the whisper engine and model "Small"
    // gives "call.2-whisper-Small.md". A repeat run with the same inputs gets the same name and
    // replaces the earlier report.
    return QFileInfo(wavFileName).completeBaseName() + QLatin1Char('-') + rawValue(engine) + QLatin1Char('-') +
           benchmarkModelSlug(modelLabel) + QStringLiteral(".md");
}

double monotonicSeconds()
{
    // Started once, by the first call, which sets the zero point; only the difference between two
    // readings has a meaning.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

QCoro::Task<Result<QString>> runFileBenchmark(FileBenchmarkRequest request, BenchmarkClock clock)
{
    const double start = clock();
    Result<QVector<TranscriptSegment>> segments =
        co_await WAVFileTranscriber::transcribeFile(request.wavPath, Speaker::other, request.service, 16000, 30.0, 5.0,
                                                    request.engine == TranscriptionEngine::whisper);
    if (!segments) {
        co_return segments.error();
    }
    // Taken before the duration lookup and the report writing, so neither counts towards the
    // measured time.
    const double elapsed = clock() - start;
    const Result<double> duration = WAVFileTranscriber::audioDuration(request.wavPath, 16000);
    if (!duration) {
        co_return duration.error();
    }

    const QString fileName = QFileInfo(request.wavPath).fileName();
    const FileBenchmarkRun run{request.engineLabel, request.modelLabel, fileName, *duration, elapsed, std::move(segments.value())};
    if (!QDir().mkpath(request.benchmarksFolder)) {
        co_return FileSystemError(FileSystemError::Kind::createFolder, request.benchmarksFolder, QStringLiteral("could not create the folder"));
    }
    const QString reportPath = QDir(request.benchmarksFolder).filePath(benchmarkReportFileName(fileName, request.engine, request.modelLabel));
    if (auto written = writeAtomically(reportPath, benchmarkReportText(run).toUtf8()); !written) {
        co_return written.error();
    }
    co_return reportPath;
}

} // namespace kelvra
