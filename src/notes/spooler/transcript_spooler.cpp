/*
 * Keeps the newest segments of both channels and writes them, merged, to a raw transcript and a
 * raw note. A change replaces one channel's list and starts a one-shot timer; the timer, persist()
 * and persistFinal() all end in write(), which hands copies to a worker thread and resumes when
 * the files are done. m_writing lets one write run at a time, with writeEnded waking those that
 * wait. cleanup() sets m_cleanedUp, after which no new write to the files starts.
 */
#include "notes/spooler/transcript_spooler.h"

#include "base/atomic_file.h"
#include "base/graphemes.h"
#include "base/logger.h"
#include "base/work_pools.h"
#include "notes/markdown_exporter.h"
#include "notes/meeting_note.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

// The merge is returned even when a file could not be written, so the caller can still use the
// transcript.
struct WriteOutcome {
    MergedTranscript merged;
    qsizetype characters = 0;
    std::optional<Error> failure; // the first file that could not be written
};

// The merge and the two files, on a worker thread. Write errors keep the previous file.
WriteOutcome writeFiles(QVector<TranscriptSegment> mic, QVector<TranscriptSegment> system, QString title, QDateTime start,
                        int durationMinutes, QString transcriptPath, QString notePath)
{
    // Merged once and used for both files, so their transcripts cannot differ.
    WriteOutcome outcome{MergedTranscript::of(mic, system), 0, std::nullopt};
    outcome.characters = Graphemes::count(outcome.merged.markdown);
    MeetingNote note;
    note.title = std::move(title);
    note.date = std::move(start);
    note.durationMinutes = durationMinutes;
    note.transcript = outcome.merged.segments;
    note.transcriptText = outcome.merged.markdown;
    if (auto written = AtomicFile::writeUtf8(transcriptPath, outcome.merged.markdown); !written) {
        outcome.failure = written.error();
    }
    // Tried even if the transcript failed, so one bad path does not cost both files. If both fail,
    // the transcript's error is kept.
    if (auto written = AtomicFile::writeUtf8(notePath, MarkdownExporter::exportNote(note)); !written && !outcome.failure) {
        outcome.failure = written.error();
    }
    return outcome;
}

} // namespace

TranscriptSpooler::TranscriptSpooler(QString title, QDateTime startTime, Options options, QObject* parent)
    : QObject(parent),
      m_title(std::move(title)),
      m_startTime(std::move(startTime)),
      m_rawTranscriptPath(options.files.rawTranscript()),
      m_rawNotePath(options.files.rawNote())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(options.writeDelay);
    // The returned task is dropped: a QCoro coroutine starts at once and runs on without being
    // awaited. The duration is read when the timer fires, not when it was started.
    connect(&m_timer, &QTimer::timeout, this, [this] { write(m_latestDurationMinutes); });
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

// A running timer is not restarted, so steady changes cannot put off a write forever. With a 300
// ms delay, changes at 0, 100 and 250 ms give one write at 300 ms that holds all three.
void TranscriptSpooler::schedule()
{
    if (!m_timer.isActive() && !m_cleanedUp) {
        m_timer.start();
    }
}

QCoro::Task<Status<>> TranscriptSpooler::persist()
{
    // The write below already includes the pending change, so the timer would only repeat it.
    m_timer.stop();
    const FinalWrite outcome = co_await write(m_latestDurationMinutes);
    co_return outcome.written;
}

QCoro::Task<TranscriptSpooler::FinalWrite> TranscriptSpooler::persistFinal(QVector<TranscriptSegment> micSegments,
                                                                           QVector<TranscriptSegment> systemSegments, int durationMinutes)
{
    m_micSegments = std::move(micSegments);
    m_systemSegments = std::move(systemSegments);
    m_latestDurationMinutes = durationMinutes;
    m_timer.stop();
    co_return co_await write(durationMinutes);
}

QCoro::Task<TranscriptSpooler::FinalWrite> TranscriptSpooler::write(int durationMinutes)
{
    // One write at a time: a write that comes due while another runs waits for it, then writes the
    // newest lists.
    QPointer<TranscriptSpooler> self(this);
    // A loop, because several callers may wait for the same signal and the first to resume can
    // start another write.
    while (m_writing) {
        co_await qCoro(this, &TranscriptSpooler::writeEnded);
        // The spooler may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!self) {
            co_return FinalWrite{};
        }
    }
    // Checked after the wait, since cleanup() may have been called in the meantime.
    if (m_cleanedUp) {
        // Discarded: nothing is written any more, but a caller still gets the transcript.
        auto merging = QtConcurrent::run(&WorkPools::liveUpdates(), &MergedTranscript::of, m_micSegments, m_systemSegments);
        co_return FinalWrite{co_await merging, Ok{}};
    }
    // Nothing suspends between the end of the loop and this line, so two writes cannot both get
    // past it.
    m_writing = true;
    auto future = QtConcurrent::run(&WorkPools::liveUpdates(), writeFiles, m_micSegments, m_systemSegments, m_title, m_startTime, durationMinutes,
                                    m_rawTranscriptPath, m_rawNotePath);
    WriteOutcome outcome = co_await future;
    if (!self) {
        co_return FinalWrite{std::move(outcome.merged), Ok{}};
    }
    // Must be cleared before writeEnded is emitted, or the woken callers would find it still set
    // and wait again.
    m_writing = false;
    if (outcome.failure) {
        KelvraLogger::log(QStringLiteral("spool"), QStringLiteral("Persisting raw transcript failed error=%1 rawURL=%2")
                                                       .arg(outcome.failure->description(), QFileInfo(m_rawTranscriptPath).fileName()));
        Q_EMIT writeFailed(*outcome.failure);
        // Emitted on failure as well as success; without it, waiting writes and cleanup() would
        // never resume.
        Q_EMIT writeEnded();
        co_return FinalWrite{std::move(outcome.merged), *outcome.failure};
    }
    KelvraLogger::log(QStringLiteral("spool"), QStringLiteral("Persisted raw transcript chars=%1 mergedSegments=%2 rawURL=%3")
                                                   .arg(outcome.characters)
                                                   .arg(outcome.merged.segments.size())
                                                   .arg(QFileInfo(m_rawTranscriptPath).fileName()));
    Q_EMIT persisted(static_cast<int>(outcome.merged.segments.size()));
    Q_EMIT writeEnded();
    co_return FinalWrite{std::move(outcome.merged), Ok{}};
}

QCoro::Task<> TranscriptSpooler::cleanup()
{
    m_timer.stop();
    // Set before the wait below, so a change arriving meanwhile cannot start the timer and a
    // queued write leaves the files alone.
    m_cleanedUp = true;
    QPointer<TranscriptSpooler> self(this);
    while (m_writing) {
        // A write already under way finishes first, so the files it writes are removed too.
        co_await qCoro(this, &TranscriptSpooler::writeEnded);
        if (!self) {
            co_return;
        }
    }
    // A file that does not exist just makes remove() return false, so calling cleanup() twice does
    // no harm.
    QFile::remove(m_rawTranscriptPath);
    QFile::remove(m_rawNotePath);
}

} // namespace kelvra
