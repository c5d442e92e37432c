/*
 * Runs the spooler against real files in a temporary home and checks what lands on disk, in the
 * log and in its signals. Most tests hand over a segment list, let the event loop run until the
 * short write delay has passed, then read both raw files back. Waiting longer than the delay
 * afterwards shows that no extra write follows. The other tests cover a blocked folder, cleanup,
 * the final write, an empty transcript and a spooler destroyed with a write pending.
 */
#include "base/logger.h"
#include "base/paths.h"
#include "notes/spooler/transcript_spooler.h"
#include "temp_home.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

TranscriptSegment seg(Speaker speaker, const char* text, double start, double end)
{
    return {speaker, QString::fromUtf8(text), start, end, std::nullopt, std::nullopt, false};
}

// A file that cannot be opened reads as empty text. A test that expects empty content must
// therefore check separately that the file exists.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps the event loop turning while it waits. A plain sleep would block the spooler's timer, and
// a missing write would then prove nothing.
void runFor(std::chrono::milliseconds duration)
{
    QTest::qWait(static_cast<int>(duration.count()));
}

const QDateTime start(QDate(2026, 2, 3), QTime(9, 5), Qt::LocalTime);

// Only the base name and the storage folder vary, and the base name shows up in the file names:
// "260203-0905" gives "260203-0905-raw.txt".
RecordingFiles filesNamed(const QString& baseName, const StorageFolder& storage = StorageFolder::standard())
{
    return {storage, baseName, QStringLiteral("260203-090500"), start};
}

} // namespace

class TranscriptSpoolerTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;

    // With 300 ms, a test can wait out the delay, yet several changes made in a row still fall
    // within it.
    TranscriptSpooler::Options fastOptions()
    {
        return {filesNamed(QStringLiteral("260203-0905")), 300ms};
    }

private Q_SLOTS:
    // Runs once before all tests, because the files of the default storage folder need their
    // directories in place.
    void initTestCase() { QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue()); }

    void oneChangeGivesOneWriteAfterTheDelay()
    {
        TranscriptSpooler spooler(QStringLiteral("Weekly sync"), start, fastOptions());
        QSignalSpy writes(&spooler, &TranscriptSpooler::persisted);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "Hello there", 1, 2)}, 3));
        QVERIFY(spooler.writePending());
        QVERIFY(writes.wait(5000));
        QVERIFY(clock.elapsed() >= 270); // the timer may fire up to 5 % early
        // Twice the delay: a second, unwanted write would have shown up by then.
        runFor(600ms);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(readAll(spooler.rawTranscriptPath()), QStringLiteral("[00:01] **You:** Hello there"));
        const QString note = readAll(spooler.rawNotePath());
        QVERIFY2(note.startsWith(QStringLiteral("## Weekly sync \u2014 ")), qPrintable(note));
        // The 3 is the duration passed along with the segments above.
        QVERIFY2(note.contains(QStringLiteral("**Duration:** 3 min\n")), qPrintable(note));
        QVERIFY(note.endsWith(QStringLiteral("### Transcript\n[00:01] **You:** Hello there")));
        // The log is read back from its file, so lines still held by the logger have to be written
        // out first.
        KelvraLogger::flush();
        // The count covers the whole line, not just the spoken words: "[00:01] " is 8 characters,
        // "**You:** " is 9 and "Hello there" is 11, which makes 28.
        QVERIFY(readAll(Paths::appLog()).contains(
            QStringLiteral("[spool] Persisted raw transcript chars=28 mergedSegments=1 rawURL=260203-0905-raw.txt")));
    }

    void burstsAreWrittenOnceWithTheLastChange()
    {
        TranscriptSpooler spooler(QStringLiteral("Burst"), start, fastOptions());
        QSignalSpy writes(&spooler, &TranscriptSpooler::persisted);
        for (int i = 1; i <= 5; ++i) {
            // Each call replaces the whole system list, so only "version 5" is left when the timer
            // fires.
            QCoro::waitFor(spooler.replaceSystemSegments({seg(Speaker::other, QByteArray("version ").append(QByteArray::number(i)).constData(), 0, 1)}, 0));
            QCoreApplication::processEvents(); // no waiting: a slow machine must not split the burst
        }
        QVERIFY(writes.wait(5000));
        runFor(600ms);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(readAll(spooler.rawTranscriptPath()), QStringLiteral("[00:00] **Other:** version 5"));

        // A later change schedules one more write.
        QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "and me", 2, 3)}, 0));
        QVERIFY(writes.wait(5000));
        QCOMPARE(writes.count(), 2);
        // Replacing the microphone list leaves the system list alone; the new line starts at 2 s
        // and so sorts after the remote one at 0 s.
        QVERIFY(readAll(spooler.rawTranscriptPath()).endsWith(QStringLiteral("**You:** and me")));
    }

    // A file that cannot be written (here its folder is a plain file, which stops root too) is
    // reported and logged as a failure, never as "Persisted"; the other file keeps its old text.
    void aFailedWriteIsReportedNotLoggedAsPersisted()
    {
        // A storage folder of its own, so that blocking its notes folder does not disturb the
        // other tests.
        const StorageFolder storage(m_home.path() + QStringLiteral("/blocked"));
        QVERIFY(storage.ensureExists().hasValue());
        QVERIFY(QDir(storage.notes()).removeRecursively());
        QFile file(storage.notes());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        TranscriptSpooler::Options options = fastOptions();
        options.files = filesNamed(QStringLiteral("260203-0906"), storage);
        TranscriptSpooler spooler(QStringLiteral("Blocked"), start, options);
        QSignalSpy writes(&spooler, &TranscriptSpooler::persisted);
        QSignalSpy failures(&spooler, &TranscriptSpooler::writeFailed);

        QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "Full disk", 1, 2)}, 0));
        // persist() writes at once and stops the timer started by the change above, which is why
        // exactly one failure is counted below.
        const Status<> persisted = QCoro::waitFor(spooler.persist());
        QVERIFY(!persisted);
        // The transcript is written before the note and the first failure is the one kept, so an
        // error naming the note shows that the transcript itself was written.
        QVERIFY2(persisted.error().description().contains(spooler.rawNotePath()), qPrintable(persisted.error().description()));
        QCOMPARE(failures.count(), 1);
        QCOMPARE(writes.count(), 0);
        KelvraLogger::flush();
        const QString log = readAll(Paths::appLog());
        QVERIFY(!log.contains(QStringLiteral("Persisted raw transcript chars=9 mergedSegments=1 rawURL=260203-0906-raw.txt")));
        QVERIFY2(log.contains(QStringLiteral("[spool] Persisting raw transcript failed error=Could not write ") + spooler.rawNotePath()), qPrintable(log));
    }

    void cleanupCancelsThePendingWriteAndRemovesTheFiles()
    {
        TranscriptSpooler spooler(QStringLiteral("Gone"), start, fastOptions());
        QSignalSpy writes(&spooler, &TranscriptSpooler::persisted);
        QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "first", 0, 1)}, 0));
        QVERIFY(writes.wait(5000));
        QVERIFY(QFile::exists(spooler.rawTranscriptPath()) && QFile::exists(spooler.rawNotePath()));

        // Starts the timer again, so cleanup() has a pending write to cancel. If it did not, the
        // write would come after 300 ms, within the 700 ms wait, and bring the files back.
        QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "second", 0, 1)}, 0));
        QCoro::waitFor(spooler.cleanup());
        runFor(700ms);
        QCOMPARE(writes.count(), 1);
        QVERIFY(!QFile::exists(spooler.rawTranscriptPath()));
        QVERIFY(!QFile::exists(spooler.rawNotePath()));
        QCoro::waitFor(spooler.cleanup()); // nothing left to delete: no error
    }

    // The final write takes both channels, merges them once, writes that merge to both files and
    // hands it back: the note after the call is made from exactly what the raw files hold.
    void theFinalWriteReturnsTheMergeItWrote()
    {
        TranscriptSpooler::Options options = fastOptions();
        options.files = filesNamed(QStringLiteral("final"));
        TranscriptSpooler spooler(QStringLiteral("Final"), start, options);
        QSignalSpy writes(&spooler, &TranscriptSpooler::persisted);
        QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "live words", 0, 1)}, 1)); // a write is pending
        // The lists given here replace the live ones, so "live words" must not appear in the
        // result. The microphone segment at 4.1 s repeats the remote one at 4 s, and the remote
        // "Hi" at 0.5 s comes before "Hello" although it is last in its list.
        const TranscriptSpooler::FinalWrite final = QCoro::waitFor(spooler.persistFinal(
            {seg(Speaker::you, "Hello", 1, 2), seg(Speaker::you, "Yes, loud and clear.", 4.1, 5)},
            {seg(Speaker::other, "Yes, loud and clear.", 4, 5), seg(Speaker::other, "Hi", 0.5, 0.9)}, 4));
        QVERIFY(final.written.hasValue());
        // The echo of the remote line in the microphone is left out, and the channels are in time order.
        QCOMPARE(final.transcript.markdown, QStringLiteral("[00:00] **Other:** Hi\n[00:01] **You:** Hello\n[00:04] **Other:** Yes, loud and clear."));
        // Four segments went in and the echo was dropped.
        QCOMPARE(final.transcript.segments.size(), 3);
        QCOMPARE(readAll(spooler.rawTranscriptPath()), final.transcript.markdown);
        QVERIFY(readAll(spooler.rawNotePath()).endsWith(QStringLiteral("### Transcript\n") + final.transcript.markdown));
        QVERIFY(readAll(spooler.rawNotePath()).contains(QStringLiteral("**Duration:** 4 min\n")));
        runFor(600ms);
        QCOMPARE(writes.count(), 1); // the pending write was folded into the final one
    }

    void emptyTranscriptWritesEmptyFiles()
    {
        TranscriptSpooler::Options options = fastOptions();
        // A name no other test uses, so the check that the file exists cannot be met by a leftover
        // from an earlier test.
        options.files = filesNamed(QStringLiteral("empty"));
        TranscriptSpooler spooler(QStringLiteral("Quiet"), start, options);
        // No segments were ever handed over, so no timer is running; persist() writes even without
        // a change.
        QVERIFY(QCoro::waitFor(spooler.persist()).hasValue());
        // Needed beside the comparison below, since readAll() also returns empty text for a
        // missing file.
        QVERIFY(QFile::exists(spooler.rawTranscriptPath()));
        QCOMPARE(readAll(spooler.rawTranscriptPath()), QString());
        QVERIFY(readAll(spooler.rawNotePath()).endsWith(QStringLiteral("### Transcript\n")));
    }

    void releasingTheSpoolerDropsThePendingWrite()
    {
        TranscriptSpooler::Options options = fastOptions();
        options.files = filesNamed(QStringLiteral("released"));
        QString path;
        {
            TranscriptSpooler spooler(QStringLiteral("Released"), start, options);
            // Copied out because the spooler is gone by the time the file is looked for.
            path = spooler.rawTranscriptPath();
            // The block ends right after this, well inside the 300 ms delay, so the timer is
            // destroyed with the spooler before it can fire.
            QCoro::waitFor(spooler.replaceMicSegments({seg(Speaker::you, "never written", 0, 1)}, 0));
        }
        runFor(600ms);
        QVERIFY(!QFile::exists(path));
    }
};

// The tests need an event loop but no window. The moc include that follows is required because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TranscriptSpoolerTest)
#include "test_transcript_spooler.moc"
