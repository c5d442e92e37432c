/*
 * Exercises file naming, atomic and bounded file access, logging, paths and the retention sweep,
 * mostly against real temporary folders. Slots ending in _data supply rows to the slot of the same
 * name. Tests that log call flush() before they look at the file, because the writing happens on
 * another thread. The sweep tests simulate age by passing a later `now` instead of changing file
 * times.
 */
#include "base/artifact_naming.h"
#include "base/atomic_file.h"
#include "base/graphemes.h"
#include "base/bounded_file.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/recording_files.h"
#include "base/retention_sweep.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace kelvra;

// Qt Test calls the private slots one by one. A failed QVERIFY or QCOMPARE returns only from the
// function it stands in, so one that fails inside a helper marks the test as failed but does not
// end the slot that called the helper.
class FilesAndNamesTest : public QObject {
    Q_OBJECT

    static void touch(const QString& path, const QByteArray& content = {})
    {
        // Opening for writing alone truncates, so this also replaces the content of an existing
        // file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Owner, group and others' permissions (not the Qt-only "user" ones).
    static QFileDevice::Permissions modeOf(const QString& path) { return QFileInfo(path).permissions() & QFileDevice::Permissions(0x7077); }

    // A file that cannot be opened reads as empty, so comparing with empty bytes would not prove
    // that the file exists.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void timestampsUseTheGivenZone()
    {
        // The start is fixed in UTC, so the results do not depend on the machine's own zone. Tokyo
        // is nine hours ahead: 14:05:09 becomes 23:05:09 on the same date.
        const QDateTime start(QDate(2026, 3, 3), QTime(14, 5, 9), Qt::UTC);
        QCOMPARE(ArtifactNaming::recordingTimestamp(start, QTimeZone::utc()), QStringLiteral("260303-140509"));
        QCOMPARE(ArtifactNaming::artifactBaseName(start, QTimeZone::utc()), QStringLiteral("260303-1405"));
        const QTimeZone tokyo("Asia/Tokyo");
        // Without time zone data on the machine the zone is invalid, and this fails here with a
        // clearer cause than a wrong stamp.
        QVERIFY(tokyo.isValid());
        QCOMPARE(ArtifactNaming::recordingTimestamp(start, tokyo), QStringLiteral("260303-230509"));
    }

    void generatedTitles_data()
    {
        QTest::addColumn<QString>("generated");
        QTest::addColumn<QString>("title");
        // The line break turns into a single space and the leading number signs go, but the colon
        // and slash stay: a title may hold them, a file name may not.
        QTest::newRow("collapses white space and trims marks")
            << QStringLiteral("  ## Weekly sync:\nbudget / hiring") << QStringLiteral("Weekly sync: budget / hiring");
        QTest::newRow("curly quotes") << QStringLiteral("\u201CRoadmap\u201D") << QStringLiteral("Roadmap");
        // Nothing is left after trimming, so the fallback passed by the test slot is expected.
        QTest::newRow("only quotes and number signs") << QStringLiteral("\"#'#\u2018\u2019\"") << QStringLiteral("260303-1405");
        QTest::newRow("empty") << QString() << QStringLiteral("260303-1405");
        QTest::newRow("cut at 80 characters") << QString(100, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
        // The 80th character is "e" plus a combining accent, two UTF-16 units. The expected title
        // is therefore 81 units long; a cut at 80 units would lose the accent.
        QTest::newRow("cut keeps whole characters")
            << QString(79, QLatin1Char('a')) + QStringLiteral("e\u0301zzz") << QString(79, QLatin1Char('a')) + QStringLiteral("e\u0301");
        // The cut at 80 keeps 79 letters and the blank, and trimming afterwards leaves 79.
        // Trimming only before the cut would leave the blank in place.
        QTest::newRow("trailing blank after the cut is trimmed")
            << QString(79, QLatin1Char('a')) + QStringLiteral(" bcd") << QString(79, QLatin1Char('a'));
    }

    void generatedTitles()
    {
        QFETCH(QString, generated);
        QFETCH(QString, title);
        QCOMPARE(ArtifactNaming::generatedNoteTitle(generated, QStringLiteral("260303-1405")), title);
    }

    void absentTitleIsTheFallback()
    {
        // An absent title is a case of its own beside the empty one in the rows above. The file
        // name check expects no "fb.md" in the temporary folder, since a taken name would get a
        // suffix.
        QCOMPARE(ArtifactNaming::generatedNoteTitle(std::nullopt, QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(std::nullopt, QStringLiteral("fb"), QDir::tempPath()), QStringLiteral("fb"));
    }

    void fileNamesAvoidCollisions()
    {
        QTemporaryDir notes;
        const QString generated = QStringLiteral("  ## Weekly sync:\nbudget / hiring");
        const QString fallback = QStringLiteral("260303-1405");
        // The colon and the slash each become an en dash with one space on either side.
        const QString first = QStringLiteral("Weekly sync \u2013 budget \u2013 hiring");
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(generated, fallback, notes.path()), first);

        // Each touch() takes the name just returned, which forces the next step: first the title
        // alone, then the title with the fallback stamp, then a number counting up from 2.
        touch(notes.filePath(first + QStringLiteral(".md")));
        const QString second = first + QStringLiteral(" \u2013 260303-1405");
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(generated, fallback, notes.path()), second);

        touch(notes.filePath(second + QStringLiteral(".md")));
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(generated, fallback, notes.path()), second + QStringLiteral(" (2)"));
        touch(notes.filePath(second + QStringLiteral(" (2).md")));
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(generated, fallback, notes.path()), second + QStringLiteral(" (3)"));

        // Titles made only of quotes, number signs or separators leave no usable name, so the
        // fallback is expected. No file has that name in this folder yet, hence no number.
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(QStringLiteral("\"#'"), fallback, notes.path()), fallback);
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(QStringLiteral("/ : |"), fallback, notes.path()), fallback);
    }

    // What a generated title must not do to the notes folder: replace a note, hide itself as a
    // working file, carry control characters into a name, or outgrow the file-name limit.
    void fileNamesNeverReplaceHideOrOverflow()
    {
        QTemporaryDir notes;
        const QString fallback = QStringLiteral("260303-1405");
        touch(notes.filePath(fallback + QStringLiteral(".md"))); // a note with a hand edit
        // The fallback name is taken as well, so it gets a number directly instead of having the
        // stamp added to itself.
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(std::nullopt, fallback, notes.path()), fallback + QStringLiteral(" (2)"));
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(QStringLiteral("  "), fallback, notes.path()), fallback + QStringLiteral(" (2)"));
        // "Standup-raw.md" and "Standup-live.md" would satisfy RecordingFiles::isWorkingNote().
        // With the stamp at the end, the name no longer has a working ending.
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(QStringLiteral("Standup-raw"), fallback, notes.path()), QStringLiteral("Standup-raw \u2013 260303-1405"));
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(QStringLiteral("Standup-live"), fallback, notes.path()), QStringLiteral("Standup-live \u2013 260303-1405"));
        // Only the control characters ESC and BEL are dropped; "[31m" is printable text and stays.
        QCOMPARE(ArtifactNaming::generatedNoteFileBaseName(QStringLiteral("Plan\u001b[31m\u0007 review"), fallback, notes.path()), QStringLiteral("Plan[31m review"));

        // 99 Devanagari characters (263 bytes): cut at a character, the name and its endings fit.
        const QString hindi = QStringLiteral("\u0924\u093F\u092E\u093E\u0939\u0940 \u092C\u091C\u091F \u0938\u092E\u0940\u0915\u094D\u0937\u093E ").repeated(6).left(99);
        const QString name = ArtifactNaming::generatedNoteFileBaseName(hindi, fallback, notes.path());
        // The limit is in bytes, not characters. The longest addition tested is 27 bytes: 5 for
        // the spaced en dash, 11 for the stamp and 11 for " (99999).md". That leaves at most 228
        // bytes for the name.
        QVERIFY2((name + QStringLiteral(" \u2013 ") + fallback + QStringLiteral(" (99999).md")).toUtf8().size() <= 255, qPrintable(name));
        // Guards against the opposite mistake, a name cut far shorter than the limit asks for.
        QVERIFY(name.size() > 40);
        QVERIFY(hindi.startsWith(name));
        // Taking as many whole characters from the source as the name holds gives the name again
        // only if the cut fell on a character boundary.
        QCOMPARE(Graphemes::prefix(hindi, Graphemes::count(name)), name); // whole characters only
        touch(notes.filePath(name + QStringLiteral(".md")));
        const QString second = ArtifactNaming::generatedNoteFileBaseName(hindi, fallback, notes.path());
        QCOMPARE(second, name + QStringLiteral(" \u2013 ") + fallback);
        // Creating the file shows that the file system itself accepts the longer name.
        QFile written(notes.filePath(second + QStringLiteral(".md")));
        QVERIFY2(written.open(QIODevice::WriteOnly), qPrintable(written.errorString()));
    }

    // A message cannot forge a line or carry escape sequences; what is written is the user's alone.
    void logLinesStayOneLineAndPrivate()
    {
        testing::TempHome home;
        // The only real line break expected is the last one. The forged "[t] [app]" stays as text
        // inside the message, and BEL shows the padding to two hex digits.
        QCOMPARE(KelvraLogger::formatLine(QStringLiteral("t"), QStringLiteral("app"), QStringLiteral("entity=Acme\n[t] [app] Forged\u001b[31m\u0007\ttab")),
                 QStringLiteral("[t] [app] entity=Acme\\n[t] [app] Forged\\x1b[31m\\x07\\ttab\n"));
        // The logger does not create folders, so this has to come before the first log().
        QVERIFY(Paths::makeFolder(Paths::kelvraHome()).hasValue());
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("first\r\nsecond"));
        KelvraLogger::flush();
        // One line break in the whole file: the CR LF in the message was escaped, and the log held
        // nothing before.
        QCOMPARE(readAll(Paths::appLog()).count('\n'), 1);
        // This line created the file, so the mode is the one writeLine() sets on a new log.
        QCOMPARE(modeOf(Paths::appLog()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // New folders and new files are private; a file replaced keeps what it had.
        const QString folder = home.path() + QStringLiteral("/Meetings/kelvra/notes");
        QVERIFY(Paths::makeFolder(folder).hasValue());
        // Checks the folder and the two above it, since makeFolder() had to create all three and
        // each must be private, not just the innermost.
        for (const QString& made : {folder, QFileInfo(folder).path(), QFileInfo(QFileInfo(folder).path()).path()}) {
            QCOMPARE(modeOf(made), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        const QString note = folder + QStringLiteral("/note.md");
        QVERIFY(AtomicFile::writeUtf8(note, QStringLiteral("# Note")).hasValue());
        QCOMPARE(modeOf(note), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Adds a permission that a new file does not get, so the check after the second write can
        // tell a kept mode from the default one.
        QVERIFY(QFile::setPermissions(note, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        QVERIFY(AtomicFile::writeUtf8(note, QStringLiteral("# Note, edited")).hasValue());
        QCOMPARE(modeOf(note), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    }

    void logLinesAreFormattedAndAppendedInOrder()
    {
        testing::TempHome home;
        QVERIFY(QDir().mkpath(Paths::kelvraHome()));
        // The first line has to meet an absent log, so that it takes the path that creates the
        // file.
        QVERIFY(!QFile::exists(Paths::appLog()));

        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("first"));
        // Once this returns the file exists, so the lines logged by the threads take the append
        // path instead.
        KelvraLogger::flush();
        QVERIFY(QFile::exists(Paths::appLog()));

        // Lines from several threads arrive whole; each thread's lines keep their order.
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value, because the loop variable changes while the
            // threads run.
            threads.append(QThread::create([t] {
                for (int i = 0; i < 200; ++i) {
                    KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("t%1 line=%2").arg(t).arg(i));
                }
            }));
            threads.last()->start();
        }
        // All threads must have finished before flush(), which covers only lines queued before it
        // is called.
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        KelvraLogger::flush();

        const QStringList lines = QString::fromUtf8(readAll(Paths::appLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // 4 threads with 200 lines each, plus the first line.
        QCOMPARE(lines.size(), 801);
        const QRegularExpression shape(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] \[(app|recording)\] .+$)"));
        QVERIFY(lines.first().endsWith(QStringLiteral("[app] first")));
        // The line number expected next from each thread. Threads may interleave freely, but the
        // first line seen from thread 2 must be 0, the one after it 1, and so on; a lost, doubled
        // or swapped line breaks the count.
        QList<int> next(4, 0);
        for (const QString& line : lines) {
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
            // The opening line "first" does not match and is passed over; the shape check above
            // has already covered it.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(R"(t(\d) line=(\d+))")).match(line);
            if (m.hasMatch()) {
                const int t = m.captured(1).toInt();
                QCOMPARE(m.captured(2).toInt(), next[t]);
                ++next[t];
            }
        }
    }

    void logWithoutAFolderLosesTheLineQuietly()
    {
        testing::TempHome home;
        // No folder has been made here, so neither the append nor the new file can be opened. The
        // line still counts as handled, which is why flush() returns instead of hanging.
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("nowhere to go"));
        KelvraLogger::flush();
        QVERIFY(!QFile::exists(Paths::appLog()));
    }

    void formatLineShape()
    {
        // The time is an argument, so the whole line can be compared exactly without reading the
        // clock.
        QCOMPARE(KelvraLogger::formatLine(QStringLiteral("2026-03-03 14:05:00 +0000"), QStringLiteral("spool"), QStringLiteral("Saved x=1")),
                 QStringLiteral("[2026-03-03 14:05:00 +0000] [spool] Saved x=1\n"));
    }

    void ensureDirectoriesCreatesTheLayout()
    {
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        for (const char* name : {"notes", "recordings", "benchmarks"}) {
            QVERIFY(QFileInfo(Paths::kelvraHome() + QLatin1Char('/') + QLatin1String(name)).isDir());
        }
        // Puts content into the benchmarks file that the first call created empty, so that the
        // second call would be caught if it truncated the file.
        touch(Paths::transcriptionBenchmarks(), "{\"kept\":true}\n");
        // Another storage folder gets the same layout; the home folder keeps its files.
        const StorageFolder elsewhere(home.path() + QStringLiteral("/Meetings"));
        QVERIFY(Paths::ensureDirectories(elsewhere).hasValue());
        for (const QString& folder : {elsewhere.notes(), elsewhere.recordings(), elsewhere.benchmarks()}) QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(readAll(Paths::transcriptionBenchmarks()), QByteArray("{\"kept\":true}\n"));
    }

    void sweepRemovesOnlyOldLowerCaseWavFiles()
    {
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        const QString folder = StorageFolder::standard().recordings();
        // The first two names qualify. The others each miss the rule in one way: upper-case
        // extension, different extension, and ".wav" that is not the last suffix.
        for (const char* name : {"260303-140509-mic.wav", "260303-140509-system.wav", "x.WAV", "260303-1405-raw.txt", "notes.wav.bak"}) {
            touch(folder + QLatin1Char('/') + QLatin1String(name), "data");
        }
        // A folder with a matching name must survive, because the sweep lists files only.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("nested.wav")));

        // The files were created just now, so `now` is moved forward instead. With 7 days kept,
        // six days later the cutoff lies a day before their creation, and eight days later it lies
        // a day after.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Six days later nothing is old enough yet.
        QCOMPARE(RetentionSweep::run(folder, 7, now.addDays(6)), 0);
        // A recording whose notes are not made yet stays, however old.
        const QString unprocessed = QFileInfo(folder + QStringLiteral("/260303-140509-mic.wav")).absoluteFilePath();
        // Both recordings are old enough here, but one is in `keep`, so the count is 1. The path
        // is made with absoluteFilePath(), the form the sweep compares.
        QCOMPARE(RetentionSweep::run(folder, 7, now.addDays(8), {unprocessed}), 1);
        QVERIFY(QFile::exists(unprocessed));
        // Eight days later the two recordings go; everything else stays.
        QCOMPARE(RetentionSweep::run(folder, 7, now.addDays(8)), 1);
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Sorted so that the comparison does not depend on the order of the listing.
        left.sort();
        QCOMPARE(left, QStringList({QStringLiteral("260303-1405-raw.txt"), QStringLiteral("nested.wav"),
                                    QStringLiteral("notes.wav.bak"), QStringLiteral("x.WAV")}));
    }

    void sweepToleratesOddSettings()
    {
        testing::TempHome home;
        const QString recordings = StorageFolder::standard().recordings();
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        touch(recordings + QStringLiteral("/a.wav"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The largest 64-bit value would overflow when turned into seconds; clamped to 36,500 days
        // it gives a cutoff about a century back.
        QCOMPARE(RetentionSweep::run(recordings, std::numeric_limits<std::int64_t>::max(), now), 0);
        QCOMPARE(RetentionSweep::run(recordings, -5, now.addSecs(3600)), 0); // treated as one day
        // With -5 raised to 1 day, the cutoff is one day after the file's creation, so it goes. An
        // hour ahead, as above, the cutoff was still 23 hours before it.
        QCOMPARE(RetentionSweep::run(recordings, -5, now.addDays(2)), 1);
        // A missing folder means nothing to delete, not an error.
        QCOMPARE(RetentionSweep::run(home.path() + QStringLiteral("/missing"), 7, now), 0);
    }

    // Whole-file reads take regular files only, and only up to their limit.
    void boundedReadsTakeRegularFilesOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: read
        QTest::newRow("a regular file") << "note.md" << "";
        QTest::newRow("a link to a regular file") << "link.md" << "";
        // This device never reaches an end, so reading it until the end would not finish.
        QTest::newRow("a device") << "/dev/zero" << "it is not a regular file";
        // The same refusal as for the device itself: the link's target decides, just as a link to
        // a regular file is read.
        QTest::newRow("a link to a device") << "zero.md" << "it is not a regular file";
        QTest::newRow("a folder") << "folder.md" << "it is a folder";
        QTest::newRow("over the limit") << "large.md" << "the file is larger than";
        QTest::newRow("missing") << "missing.md" << "No such file or directory";
    }
    void boundedReadsTakeRegularFilesOnly()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // 7 bytes, well under the limit of 1024 used below, while the large file has 2048.
        touch(dir.filePath(QStringLiteral("note.md")), "# Note\n");
        touch(dir.filePath(QStringLiteral("large.md")), QByteArray(2048, 'x'));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("note.md")), dir.filePath(QStringLiteral("link.md"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.md"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.md")));
        // The device row gives an absolute path, which is used as it is; the other names are
        // looked up in the temporary folder.
        const QString path = name.startsWith(QLatin1Char('/')) ? name : dir.filePath(name);
        const Result<QString> text = BoundedFile::readUtf8(path, 1024);
        if (reason.isEmpty()) {
            QCOMPARE(text.valueOr(QString()), QStringLiteral("# Note\n"));
        } else {
            QVERIFY(!text);
            // Only the start is compared, which leaves room for text after the reason, such as the
            // limit itself. The wording before the reason comes from
            // FileSystemError::description().
            QVERIFY2(text.error().description().startsWith(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + reason),
                     qPrintable(text.error().description()));
        }
    }

    // A storage folder setting is a full path or starts with "~"; anything else is refused, never
    // taken relative to wherever the program was started.
    void storageFolderSettings_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("folder"); // "~" stands for the home folder; empty: refused
        // Cleaning works on the text alone, so these folders need not exist for ".." and the final
        // slash to go.
        QTest::newRow("full path") << "/srv/meetings/../notes/" << "/srv/notes";
        QTest::newRow("home") << "~" << "~";
        QTest::newRow("in home") << "~/Meetings" << "~/Meetings";
        QTest::newRow("relative") << "meetings" << "";
        QTest::newRow("dot") << "./meetings" << "";
        // Only "~" alone or followed by a slash is expanded. Here a name follows, so the text
        // stays relative and is refused.
        QTest::newRow("another user's home") << "~ana/meetings" << "";
    }
    void storageFolderSettings()
    {
        QFETCH(QString, setting);
        QFETCH(QString, folder);
        const Result<QString> resolved = Paths::storageFolderFromSetting(setting);
        if (folder.isEmpty()) {
            QVERIFY(!resolved);
            QVERIFY2(resolved.error().description().contains(QStringLiteral("must be a full path")), qPrintable(resolved.error().description()));
        } else {
            // The rows cannot know the home folder in advance, so "~" in the expected path is
            // filled in here.
            folder.replace(QLatin1Char('~'), QDir::homePath());
            QCOMPARE(resolved.valueOr(QString()), folder);
        }
    }

    // A folder that cannot be made is reported with the system's reason.
    void aFolderThatCannotBeMadeSaysWhy()
    {
        testing::TempHome home;
        touch(home.path() + QStringLiteral("/file"));
        // Making "file" again gives EEXIST, which makeFolder() lets through; "file/storage" then
        // fails because its parent is not a folder.
        const Status<> made = Paths::ensureDirectories(StorageFolder(home.path() + QStringLiteral("/file/storage")));
        QVERIFY(!made);
        // The message names the storage root, which is tried before its subfolders. The exact text
        // needs English system messages.
        QCOMPARE(made.error().description(), QStringLiteral("Could not create the folder %1/file/storage: Not a directory").arg(home.path()));
    }

    // Every writer and reader of a recording's files takes their names from one value; the names
    // it parses back are the names it makes, and nothing else.
    void recordingFilesNameEachFileOnce()
    {
        // The base name has a "-2" and the stamp has not, so a path built from the wrong one of
        // the two would show.
        const RecordingFiles files{StorageFolder(QStringLiteral("/s")), QStringLiteral("260303-1405-2"), QStringLiteral("260303-140509"), QDateTime()};
        const QStringList paths{files.micWav(), files.systemWav(), files.marker(), files.rawTranscript(), files.rawNote(), files.liveNote(), files.note()};
        QCOMPARE(paths, QStringList({"/s/recordings/260303-140509-mic.wav", "/s/recordings/260303-140509-system.wav",
                                     "/s/recordings/260303-140509-recording.json", "/s/recordings/260303-1405-2-raw.txt",
                                     "/s/notes/260303-1405-2-raw.md", "/s/notes/260303-1405-2-live.md", "/s/notes/260303-1405-2.md"}));
        const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
        // Each parser must give back exactly what the name was built from, including the "-2" in
        // the base name.
        QCOMPARE(RecordingFiles::stampOfMarker(name(files.marker())), files.recordingStamp);
        QCOMPARE(RecordingFiles::stampOfMicWav(name(files.micWav())), files.recordingStamp);
        QCOMPARE(RecordingFiles::baseNameOfRawTranscript(name(files.rawTranscript())), files.baseName);
        QCOMPARE(RecordingFiles::baseNameOfRawNote(name(files.rawNote())), files.baseName);
        // Both kinds end in ".wav", so this shows that the whole ending counts and not just the
        // extension.
        QCOMPARE(RecordingFiles::stampOfMicWav(name(files.systemWav())), std::nullopt);
        QCOMPARE(RecordingFiles::stampOfMarker(QStringLiteral("-recording.json")), std::nullopt); // no stamp at all
        QCOMPARE(RecordingFiles::baseNameOfRawNote(name(files.note())), std::nullopt);
        // A listing made with these patterns must find the names made above, or recordings would
        // be missed when the folder is searched.
        QVERIFY(QDir::match(RecordingFiles::markerPattern(), name(files.marker())));
        QVERIFY(QDir::match(RecordingFiles::micWavPattern(), name(files.micWav())));
        QVERIFY(RecordingFiles::isWorkingNote(name(files.rawNote())) && RecordingFiles::isWorkingNote(name(files.liveNote())));
        // "rawness" contains "raw" but lacks the ending "-raw.md", so it is an ordinary note.
        QVERIFY(!RecordingFiles::isWorkingNote(name(files.note())) && !RecordingFiles::isWorkingNote(QStringLiteral("Standup rawness.md")));
    }

    // An atomic write replaces the whole file or nothing: a failed one leaves the old text.
    void atomicWritesReplaceTheWholeFileOrNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.md"));
        // Longer than its replacement, so a write over the old bytes without truncating would
        // leave a tail behind.
        touch(path, "old text that is longer than the new one");
        QVERIFY(AtomicFile::writeUtf8(path, QStringLiteral("n\u00e9w")).hasValue());
        // The accented letter is one character but the two bytes C3 A9 in UTF-8.
        QCOMPARE(readAll(path), QByteArray("n\xc3\xa9w"));

        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner)); // no new files, not even for the temporary one
        const auto refused = AtomicFile::writeUtf8(path, QStringLiteral("lost"));
        // Restored before the checks, because a failing check leaves the slot at once and the
        // temporary folder could then not be removed.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (::geteuid() != 0) { // root may write anywhere
            QVERIFY(!refused);
            // The error names the note the caller asked for, not a temporary file.
            QCOMPARE(refused.error().path(), path);
            QCOMPARE(readAll(path), QByteArray("n\xc3\xa9w"));
        }
        const QString blocked = dir.filePath(QStringLiteral("missing-folder/note.md"));
        // The write does not create a missing parent folder; it fails and names the full path.
        const auto noFolder = AtomicFile::writeUtf8(blocked, QStringLiteral("x"));
        QVERIFY(!noFolder);
        QVERIFY2(noFolder.error().description().contains(blocked), qPrintable(noFolder.error().description()));
    }

    void creationTimeIsRecent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.wav"));
        touch(path);
        const auto created = RetentionSweep::creationTime(path);
        QVERIFY(created);
        // A margin of 60 seconds either way allows for slow machines and coarse file times, yet
        // would catch a wrong unit or a time zone offset.
        QVERIFY(qAbs(created->secsTo(QDateTime::currentDateTimeUtc())) < 60);
        // A missing file gives no time at all, which run() takes as a reason to leave the entry
        // alone.
        QVERIFY(!RetentionSweep::creationTime(dir.filePath(QStringLiteral("missing"))));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include below supplies the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(FilesAndNamesTest)
#include "test_files_and_names.moc"
