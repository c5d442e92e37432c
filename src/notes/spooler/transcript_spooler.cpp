#include "notes/spooler/transcript_spooler.h"

#include "base/file_system_error.h"
#include "base/graphemes.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/work_pools.h"
#include "notes/markdown_exporter.h"
#include "notes/meeting_note.h"
#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

struct WriteOutcome {
    qsizetype characters = 0;
    qsizetype mergedSegments = 0;
    std::optional<Error> failure; // the first file that could not be written
};

std::optional<Error> writeAtomically(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return FileSystemError(FileSystemError::Kind::write, path, file.errorString());
    }
    return std::nullopt;
}

// The merge and the two files, on a worker thread. Write errors keep the previous file.
WriteOutcome writeFiles(QVector<TranscriptSegment> mic, QVector<TranscriptSegment> system, QString title, QDateTime start,
                        int durationMinutes, QString transcriptPath, QString notePath)
{
    const QVector<TranscriptSegment> merged = TranscriptMerger::mergedTranscript(mic, system);
    const QString text = TranscriptTurnBuilder::markdown(merged);
    std::optional<Error> failure = writeAtomically(transcriptPath, text);

    MeetingNote note;
    note.title = std::move(title);
    note.date = std::move(start);
    note.durationMinutes = durationMinutes;
    note.transcript = merged;
    note.transcriptText = text;
    std::optional<Error> noteFailure = writeAtomically(notePath, MarkdownExporter::exportNote(note));
    return {Graphemes::count(text), merged.size(), failure ? std::move(failure) : std::move(noteFailure)};
}

QString defaultBaseName(const QDateTime& startTime)
{
    return QLocale::c().toString(startTime.toLocalTime(), QStringLiteral("yyMMdd-HHmm"));
}

} // namespace

TranscriptSpooler::TranscriptSpooler(QString title, QDateTime startTime, Options options, QObject* parent)
    : QObject(parent), m_title(std::move(title)), m_startTime(std::move(startTime))
{
    const QString base = options.artifactBaseName.value_or(defaultBaseName(m_startTime));
    m_rawTranscriptPath = options.rawTranscriptPath.value_or(Paths::rawTranscript(base));
    m_rawNotePath = options.rawNotePath.value_or(Paths::notes() + QLatin1Char('/') + base + QStringLiteral("-raw.md"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(options.writeDelay);
    connect(&m_timer, &QTimer::timeout, this, [this] { write(m_latestDurationMinutes); });
}

TranscriptSpooler::TranscriptSpooler(QString title, QDateTime startTime, std::optional<QString> artifactBaseName, QObject* parent)
    : TranscriptSpooler(std::move(title), std::move(startTime), Options{std::move(artifactBaseName), {}, {}, {}}, parent)
{
}

QCoro::Task<> TranscriptSpooler::replaceMicSegments(QVector<TranscriptSegment> segments, int durationMinutes)
{
    m_micSegments = std::move(segments);
    m_latestDurationMinutes = durationMinutes;
    schedule();
    co_return;
}

QCoro::Task<> TranscriptSpooler::replaceSystemSegments(QVector<TranscriptSegment> segments, int durationMinutes)
{
    m_systemSegments = std::move(segments);
    m_latestDurationMinutes = durationMinutes;
    schedule();
    co_return;
}

void TranscriptSpooler::schedule()
{
    if (!m_timer.isActive() && !m_cleanedUp) {
        m_timer.start();
    }
}

QCoro::Task<Status<>> TranscriptSpooler::persist()
{
    m_timer.stop();
    co_return co_await write(m_latestDurationMinutes);
}

QCoro::Task<Status<>> TranscriptSpooler::write(int durationMinutes)
{
    // One write at a time: a write that comes due while another runs waits for it, then writes the
    // newest lists.
    QPointer<TranscriptSpooler> self(this);
    while (m_writing) {
        co_await qCoro(this, &TranscriptSpooler::writeEnded);
        if (!self) {
            co_return Ok{};
        }
    }
    if (m_cleanedUp) {
        co_return Ok{};
    }
    m_writing = true;
    auto future = QtConcurrent::run(&WorkPools::liveUpdates(), writeFiles, m_micSegments, m_systemSegments, m_title, m_startTime, durationMinutes,
                                    m_rawTranscriptPath, m_rawNotePath);
    const WriteOutcome outcome = co_await future;
    if (!self) {
        co_return Ok{};
    }
    m_writing = false;
    if (outcome.failure) {
        KelvraLogger::log(QStringLiteral("spool"), QStringLiteral("Persisting raw transcript failed error=%1 rawURL=%2")
                                                       .arg(outcome.failure->description(), QFileInfo(m_rawTranscriptPath).fileName()));
        Q_EMIT writeFailed(*outcome.failure);
        Q_EMIT writeEnded();
        co_return *outcome.failure;
    }
    KelvraLogger::log(QStringLiteral("spool"), QStringLiteral("Persisted raw transcript chars=%1 mergedSegments=%2 rawURL=%3")
                                                   .arg(outcome.characters)
                                                   .arg(outcome.mergedSegments)
                                                   .arg(QFileInfo(m_rawTranscriptPath).fileName()));
    Q_EMIT persisted(static_cast<int>(outcome.mergedSegments));
    Q_EMIT writeEnded();
    co_return Ok{};
}

QCoro::Task<> TranscriptSpooler::cleanup()
{
    m_timer.stop();
    m_cleanedUp = true;
    QPointer<TranscriptSpooler> self(this);
    while (m_writing) {
        // A write already under way finishes first, so the files it writes are removed too.
        co_await qCoro(this, &TranscriptSpooler::writeEnded);
        if (!self) {
            co_return;
        }
    }
    QFile::remove(m_rawTranscriptPath);
    QFile::remove(m_rawNotePath);
}

} // namespace kelvra
