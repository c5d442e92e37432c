/*
 * Turns each measurement into a JSON line on the calling thread and appends it to a file on a
 * single background thread. record() stamps the time, computes the factor and resolves the path
 * before it queues the write, so the job carries copies and touches no member of the logger.
 * Destruction waits for the queue to drain.
 */
#include "transcription/engines/transcription_benchmark_logger.h"

#include "base/paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kelvra {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double referenceDateOffset = 978307200.0;

// Appends to an existing file; a missing file is created with the bytes as its whole content,
// atomically. Other failures lose the line.
void appendLine(const QString& path, const QByteArray& bytes)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_APPEND puts each write at the current end of the file. O_CREAT is left out so that a
    // missing file shows up as ENOENT and takes the branch below.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(bytes);
                file.commit();
            }
        }
        return;
    }
    qsizetype written = 0;
    // write() may accept fewer bytes than asked, so the loop goes on from the first unwritten
    // byte. An interrupted call is retried; another error ends the loop with the rest of the line
    // unwritten.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += n;
    }
    ::close(fd);
}

} // namespace

QByteArray TranscriptionBenchmarkLogger::Entry::jsonLine() const
{
    // Milliseconds since 1970 become seconds since 2001: 978307201500 ms gives 978307201.5 -
    // 978307200 = 1.5.
    const QJsonObject object{
        {QStringLiteral("timestamp"), static_cast<double>(timestamp.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset},
        {QStringLiteral("engine"), engine},
        {QStringLiteral("model"), model},
        {QStringLiteral("audioSeconds"), audioSeconds},
        {QStringLiteral("inferenceSeconds"), inferenceSeconds},
        {QStringLiteral("realtimeFactor"), realtimeFactor},
        {QStringLiteral("segmentCount"), segmentCount},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

TranscriptionBenchmarkLogger::Entry TranscriptionBenchmarkLogger::makeEntry(QDateTime timestamp, const QString& engine, const QString& model,
                                                                           double audioSeconds, double inferenceSeconds, int segmentCount)
{
    // The check avoids a division by zero, whose infinity or NaN JSON has no number for.
    return {std::move(timestamp), engine, model, audioSeconds, inferenceSeconds,
            inferenceSeconds > 0 ? audioSeconds / inferenceSeconds : 0.0, segmentCount};
}

TranscriptionBenchmarkLogger& TranscriptionBenchmarkLogger::shared()
{
    static TranscriptionBenchmarkLogger logger(&Paths::transcriptionBenchmarks);
    return logger;
}

TranscriptionBenchmarkLogger::TranscriptionBenchmarkLogger(FileLocation file, Clock clock)
    : m_file(std::move(file)), m_clock(std::move(clock))
{
    // A second thread could let a later line overtake an earlier one.
    m_writer.setMaxThreadCount(1);
    // A negative timeout keeps the idle writer thread alive between calls.
    m_writer.setExpiryTimeout(-1);
}

TranscriptionBenchmarkLogger::~TranscriptionBenchmarkLogger()
{
    m_writer.waitForDone();
}

void TranscriptionBenchmarkLogger::record(const QString& engine, const QString& model, double audioSeconds, double inferenceSeconds,
                                          int segmentCount)
{
    // The clock is read here and not in the job, so a backlog of writes does not shift the
    // timestamp.
    const QByteArray line = makeEntry(m_clock(), engine, model, audioSeconds, inferenceSeconds, segmentCount).jsonLine();
    const QString path = m_file();
    m_writer.start([path, line] { appendLine(path, line); });
}

void TranscriptionBenchmarkLogger::waitForWrites()
{
    m_writer.waitForDone();
}

} // namespace kelvra
