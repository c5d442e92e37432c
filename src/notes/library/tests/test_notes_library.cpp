/*
 * Runs the notes library against real files in temporary folders, one fresh folder per test or
 * data row. The write helper sets each file's modification time explicitly, so the newest-first
 * order does not depend on how fast the files are created. The tests cover which files are listed,
 * how titles are found, and what a search matches, including a link to a device and accented text.
 */
#include "notes/library/notes_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kelvra;

class NotesLibraryTest : public QObject {
    Q_OBJECT

    static void write(const QString& path, const QByteArray& content, const QDateTime& modified)
    {
        QFile file(path);
        // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
        // runs on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        QVERIFY(file.flush()); // a later flush on close would move the time again
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

private Q_SLOTS:
    void listsFinishedNotesNewestFirst()
    {
        QTemporaryDir folder;
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        write(folder.filePath(QStringLiteral("old.md")), "# Old meeting\n", base);
        write(folder.filePath(QStringLiteral("new.md")), "# New meeting\n", base.addSecs(60));
        // The four files that must be left out carry the newest time, so one that slipped through
        // would change the size and take the first place.
        write(folder.filePath(QStringLiteral("260303-1405-raw.md")), "# raw\n", base.addSecs(120));
        write(folder.filePath(QStringLiteral("260303-1405-live.md")), "# live\n", base.addSecs(120));
        write(folder.filePath(QStringLiteral("notes.txt")), "text", base.addSecs(120));
        write(folder.filePath(QStringLiteral("upper.MD")), "# upper", base.addSecs(120));

        const auto notes = NotesLibrary::allNotes(folder.path());
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes[0].title, QStringLiteral("New meeting"));
        QCOMPARE(notes[1].title, QStringLiteral("Old meeting"));
        // A missing folder gives an empty list, not an error.
        QVERIFY(NotesLibrary::allNotes(folder.filePath(QStringLiteral("missing"))).isEmpty());
    }

    // An expected title of "note" means the fallback, because titles() writes each row to note.md.
    void titles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::newRow("first heading") << QByteArray("# Weekly Sync\n\nbody") << "Weekly Sync";
        QTest::newRow("indented deeper heading") << QByteArray("\n\n \t### Plan \t\ntext") << "Plan";
        // The empty line does not count: a, b and c are the first three and the heading is the
        // fourth.
        QTest::newRow("heading as the fourth non-empty line") << QByteArray("a\n\nb\nc\n## Fourth") << "Fourth";
        QTest::newRow("heading as the fifth line is too late") << QByteArray("a\nb\nc\nd\n# Late") << "note";
        QTest::newRow("only hashes gives an empty title") << QByteArray("###\n") << "";
        QTest::newRow("no heading") << QByteArray("just text") << "note";
        // The byte 0xff cannot occur in UTF-8, so reading fails and even a line that starts with a
        // hash gives no title.
        QTest::newRow("not UTF-8") << QByteArray("# \xff\xfe bad") << "note";
    }

    void titles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("note.md"));
        write(path, content, QDateTime::currentDateTime());
        QCOMPARE(NotesLibrary::title(path), title);
    }

    void searchByTitleNameOrContent()
    {
        QTemporaryDir folder;
        const QDateTime now = QDateTime::currentDateTime();
        // The ten-second steps fix the order of the list, which search has to keep.
        write(folder.filePath(QStringLiteral("a.md")), "# Budget review\nnumbers", now);
        write(folder.filePath(QStringLiteral("hiring-plan.md")), "# Team\ncandidates", now.addSecs(-10));
        write(folder.filePath(QStringLiteral("c.md")), "# Retro\nWe talked about the BUDGET too", now.addSecs(-20));
        const auto notes = NotesLibrary::allNotes(folder.path());
        auto titles = [](const QVector<NoteFile>& list) {
            QStringList t;
            for (const auto& n : list) t << n.title;
            return t;
        };
        // The first hit comes from the title and the second from the content, in other letter
        // case; the blanks around the query are trimmed.
        QCOMPARE(titles(NotesLibrary::search(QStringLiteral("  budget "), notes)), QStringList({QStringLiteral("Budget review"), QStringLiteral("Retro")}));
        // Found through the file name alone, as neither the heading nor the body has the word.
        QCOMPARE(titles(NotesLibrary::search(QStringLiteral("HIRING"), notes)), QStringList({QStringLiteral("Team")}));
        // A query of white space counts as empty and returns the given list unchanged.
        QCOMPARE(NotesLibrary::search(QStringLiteral(" \n"), notes), notes);
        QVERIFY(NotesLibrary::search(QStringLiteral("nothing like this"), notes).isEmpty());
    }

    // A note that is a link to a device (/dev/zero) is listed under its file name but
    // never read: the library does not read forever, and searching goes on over the other notes.
    void aNoteThatIsNotARegularFileIsNotRead()
    {
        QTemporaryDir folder;
        write(folder.filePath(QStringLiteral("real.md")), "# Real\nzero hour", QDateTime::currentDateTime());
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("zero.md"))));
        const auto notes = NotesLibrary::allNotes(folder.path());
        QCOMPARE(NotesLibrary::title(folder.filePath(QStringLiteral("zero.md"))), QStringLiteral("zero"));
        const auto found = NotesLibrary::search(QStringLiteral("zero"), notes);
        // Looks for the one note and not for an exact list, because the link's own name also
        // contains the query. The word in the real note is in its body, so this hit proves that
        // contents were searched.
        QVERIFY(std::any_of(found.cbegin(), found.cend(), [](const NoteFile& note) { return note.title == QLatin1String("Real"); }));
    }

    void searchIgnoresAccentsAndCase()
    {
        QTemporaryDir folder;
        const QDateTime now = QDateTime::currentDateTime();
        write(folder.filePath(QStringLiteral("a.md")), "# R\xc3\xa9sum\xc3\xa9 review\nok", now);          // precomposed é
        // The literal is split before the last e because a hex escape takes in every hex digit
        // that follows, and e is one.
        write(folder.filePath(QStringLiteral("b.md")), "# Cafe\xcc\x81 plans\nStra\xc3\x9f" "e", now.addSecs(-10)); // e + combining acute; ß
        write(folder.filePath(QStringLiteral("c.md")), "# Other\nnothing", now.addSecs(-20));
        const auto notes = NotesLibrary::allNotes(folder.path());
        auto count = [&](const char* query) { return NotesLibrary::search(QString::fromUtf8(query), notes).size(); };
        QCOMPARE(count("RESUME"), 1);
        QCOMPARE(count("r\xc3\xa9sum\xc3\xa9"), 1);
        QCOMPARE(count("caf\xc3\xa9"), 1); // precomposed query, decomposed text
        QCOMPARE(count("CAFE PLANS"), 1);
        QCOMPARE(count("strasse"), 1);     // case folding of the sharp s
        // Folding does not loosen the match: "resume review" lacks the extra s.
        QCOMPARE(count("resumes"), 0);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(NotesLibraryTest)
#include "test_notes_library.moc"
