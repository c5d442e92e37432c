/*
 * Checks the Markdown that MarkdownExporter makes from a MeetingNote and how it is saved. The
 * exportNote slots compare whole strings, starting from one base note that each slot copies and
 * changes. The save slots work on real files below a TempHome and look at the returned Result as
 * well as at what is on disk afterwards. The time zone is set once for the whole run and the
 * default locale before each slot, because both affect the date in the heading.
 */
#include "base/file_system_error.h"
#include "base/paths.h"
#include "notes/markdown_exporter.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace kelvra;

namespace {

// 5 March 2026, 20:07 UTC: 6 March, 05:07 in Tokyo, the zone this test runs in.
const QDateTime kStart(QDate(2026, 3, 5), QTime(20, 7), QTimeZone::utc());

// The optional parts of the note are left unset, so a slot turns on just the sections it wants to
// see. The two segments cover both ways a speaker is named: by the speaker's side, or by a label
// such as "Other 2".
MeetingNote transcriptOnlyNote()
{
    MeetingNote note;
    note.title = QStringLiteral("Weekly Sync");
    note.date = kStart;
    note.durationMinutes = 42;
    note.transcript = {
        TranscriptSegment{Speaker::you, QStringLiteral("Hello there."), 1.2, 3.0, std::nullopt, std::nullopt, false},
        TranscriptSegment{Speaker::other, QStringLiteral("Hi."), 4.0, 5.0, QStringLiteral("Other 2"), std::nullopt, false},
    };
    return note;
}

// The marker makes a file that cannot be opened differ from an empty one in a failed comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class MarkdownExporterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A zone east of UTC, so local dates and file names differ from UTC ones.
        qputenv("TZ", "Asia/Tokyo");
        // Changing the variable alone may not reach a C library that has already read it; tzset()
        // makes it read the zone again.
        tzset();
    }

    // Runs before every slot, so the German locale that one slot sets does not leak into the next.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void transcriptOnlyNote()
    {
        // The leading :: is needed because the slot has the same name and hides the free function.
        // The start times 1.2 and 4.0 seconds become 00:01 and 00:04, so fractions are cut off.
        QCOMPARE(MarkdownExporter::exportNote(::transcriptOnlyNote()),
                 QStringLiteral("## Weekly Sync \u2014 March 6, 2026\n"
                                "**Duration:** 42 min\n"
                                "\n"
                                "### Transcript\n"
                                "[00:01] **You:** Hello there.\n"
                                "[00:04] **Other 2:** Hi."));
    }

    void emptyTranscriptEndsWithTheHeading()
    {
        // A summary and a decision list that are set but empty give no section, the same as unset
        // ones. The transcript heading is the exception and is written with nothing below it.
        MeetingNote note = ::transcriptOnlyNote();
        note.transcript.clear();
        note.transcriptText = QString();
        note.summary = QString();
        note.keyDecisions = QStringList();
        QCOMPARE(MarkdownExporter::exportNote(note),
                 QStringLiteral("## Weekly Sync \u2014 March 6, 2026\n**Duration:** 42 min\n\n### Transcript\n"));
    }

    void sectionsInTheirOrder()
    {
        // The fields are filled in another order than they are printed, so the order must come
        // from the exporter. The empty parking lot gets no heading. The note still has its two
        // segments, but the ready-made transcript text takes their place.
        MeetingNote note = ::transcriptOnlyNote();
        note.summary = QStringLiteral("We agreed to ship.\nQA signs off first.");
        note.contextLinks = QStringList{QStringLiteral("[Plan](https://docs.example.com/plan)")};
        note.actionItems = QStringList{QStringLiteral("Ana: tag the release"), QStringLiteral("Bo: update docs")};
        note.keyDecisions = QStringList{QStringLiteral("Ship on Friday")};
        note.openQuestions = QStringList{QStringLiteral("Is the CDN ready?")};
        note.parkingLot = QStringList();
        note.transcriptText = QStringLiteral("[00:00] **You:** Ready-made line");
        QCOMPARE(MarkdownExporter::exportNote(note),
                 QStringLiteral("## Weekly Sync \u2014 March 6, 2026\n"
                                "**Duration:** 42 min\n"
                                "\n"
                                "### Outcome\n"
                                "We agreed to ship.\nQA signs off first.\n"
                                "\n"
                                "### Decisions\n"
                                "- Ship on Friday\n"
                                "\n"
                                "### Committed Actions\n"
                                "- Ana: tag the release\n"
                                "- Bo: update docs\n"
                                "\n"
                                "### Open Questions & Watch Items\n"
                                "- Is the CDN ready?\n"
                                "\n"
                                "### Context & Links\n"
                                "- [Plan](https://docs.example.com/plan)\n"
                                "\n"
                                "### Transcript\n"
                                "[00:00] **You:** Ready-made line"));
    }

    void dateFollowsTheUsersLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Only the month's name follows the locale; the order of month, day and year stays fixed.
        QVERIFY(MarkdownExporter::exportNote(::transcriptOnlyNote()).startsWith(QStringLiteral("## Weekly Sync \u2014 M\u00E4rz 6, 2026\n")));
    }

    void saveWritesUtf8ReplacingAWholeFile()
    {
        testing::TempHome home;
        const QString notes = StorageFolder::standard().notes();
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()));
        const MeetingNote note = ::transcriptOnlyNote();
        const QString named = notes + QStringLiteral("/260101-0900.md");
        QFile old(named);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new note, so leftovers would show if the file were
        // overwritten in place without being cut.
        old.write(QByteArray(10000, 'x'));
        old.close();
        const Result<QString> saved = MarkdownExporter::save(note, named);
        QVERIFY(saved);
        QCOMPARE(*saved, named);
        QCOMPARE(readAll(named), MarkdownExporter::exportNote(note).toUtf8());
        // These three bytes are the UTF-8 form of the dash in the heading, which proves the
        // encoding apart from the exporter's own string.
        QVERIFY(readAll(named).contains("Sync \xE2\x80\x94 March"));
        // One file in the folder means that no temporary file was left behind and no second name
        // was chosen.
        QCOMPARE(QDir(notes).entryList(QDir::Files), QStringList{QStringLiteral("260101-0900.md")});
    }

    void saveRecreatesAMissingNotesFolder()
    {
        testing::TempHome home;
        const QString notes = StorageFolder::standard().notes();
        // Makes sure the folder is really absent first, or the slot would pass without save()
        // creating anything.
        QVERIFY(!QDir(notes).exists());
        const Result<QString> saved = MarkdownExporter::save(::transcriptOnlyNote(), notes + QStringLiteral("/260306-0507.md"));
        QVERIFY(saved);
        QVERIFY(QFile::exists(*saved));
    }

    void writeFailuresAreReturned()
    {
        testing::TempHome home;
        const QString notes = StorageFolder::standard().notes();
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()));
        // A folder where the note file should go: nothing can replace it.
        QVERIFY(QDir().mkpath(notes + QStringLiteral("/blocked.md/inner")));
        const Result<QString> saved = MarkdownExporter::save(::transcriptOnlyNote(), notes + QStringLiteral("/blocked.md"));
        QVERIFY(!saved);
        QCOMPARE(saved.error().domain(), QStringLiteral("FileSystemError"));
        QVERIFY(saved.error().description().contains(QStringLiteral("blocked.md")));
        // The failed save must also leave what was in its way untouched.
        QVERIFY(QDir(notes + QStringLiteral("/blocked.md/inner")).exists());

        // The notes folder itself cannot be created.
        testing::TempHome other;
        // Only the home folder is made, which leaves the notes folder's name free for a plain
        // file. With that file in place no folder can be created there.
        QVERIFY(QDir().mkpath(other.kelvraHome()));
        QFile blocker(StorageFolder::standard().notes());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Result<QString> noFolder = MarkdownExporter::save(::transcriptOnlyNote(), StorageFolder::standard().notes() + QStringLiteral("/x.md"));
        QVERIFY(!noFolder);
        // The kind tells this failure, which happens before any note is written, from a failed
        // write of the file itself.
        QVERIFY(noFolder.error().is<FileSystemError>(FileSystemError::Kind::createFolder));
    }
};

QTEST_GUILESS_MAIN(MarkdownExporterTest)
#include "test_markdown_exporter.moc"
