/*
 * Runs the built kelvra-cli and desktop programs as child processes and judges them by exit code,
 * output and the files they leave behind. Command-line tests go through runCli, which waits for
 * the end of the run; desktop tests drive QProcess themselves, since the program may have to stay
 * up while they poll its log and then end it with SIGTERM. Children inherit the environment of
 * this process unless a test sets another. A test that depends on settings or notes therefore
 * creates its TempHome, and any files the program should find, before it starts the child.
 */
#include "temp_home.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <map>

class ProgramsTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Blocks without turning the event loop, which is enough because nothing in this process has
    // to answer the child. Standard output and standard error stay apart, so tests can check which
    // of the two a message went to.
    static Run runCli(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(KELVRA_CLI_PATH), arguments);
        process.waitForFinished(30'000);
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

private Q_SLOTS:
    void cliVersionAndHelp()
    {
        const Run version = runCli({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The version macro is a string literal that the compiler joins to the one before it, so
        // the whole line is compared, not just the number.
        QCOMPARE(version.out.trimmed(), QStringLiteral("kelvra-cli " KELVRA_VERSION));

        const Run help = runCli({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("Usage: kelvra-cli")));
        QVERIFY(help.out.contains(QStringLiteral("paths")));

        // An unknown command and an empty command line both count as wrong usage and end with 2,
        // while help that was asked for ends with 0.
        const Run unknown = runCli({QStringLiteral("frobnicate")});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.err.contains(QStringLiteral("unknown command \"frobnicate\"")));
        QCOMPARE(runCli({}).exitCode, 2);
    }

    // Every command listed in --help answers its own --help the same way, reports a wrong command
    // line with exit code 2 and its usage line, and has an entry in the man page.
    void everyCommandHelpsAndReportsUsageAlike()
    {
        // The many runs below, among them commands that work on notes and recordings, use this
        // temporary home.
        kelvra::testing::TempHome home;
        const Run help = runCli({QStringLiteral("--help")});
        QStringList names;
        // Keeps the text between "Commands:" and the next blank line; the first word of each line
        // is then taken as a command name. A description that wrapped onto a second line would be
        // read as another command.
        const QStringList lines = help.out.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            names.append(line.trimmed().section(QLatin1Char(' '), 0, 0));
        }
        // Without the "Commands:" heading, the split gives a single empty name, and the test stops
        // here instead of looping over it. Ten is a lower bound, so new commands do not break it.
        QVERIFY2(names.size() >= 10, qPrintable(help.out));

        // A command line each command refuses; every listed command needs one here.
        const std::map<QString, QStringList> wrong{
            {QStringLiteral("benchmark"), {}},
            {QStringLiteral("diarize"), {}},
            {QStringLiteral("doctor"), {QStringLiteral("extra")}},
            {QStringLiteral("google"), {QStringLiteral("frobnicate")}},
            {QStringLiteral("models"), {QStringLiteral("download"), QStringLiteral("no-such-model")}},
            {QStringLiteral("notes"), {QStringLiteral("--frobnicate")}},
            {QStringLiteral("ollama"), {}},
            {QStringLiteral("openai-key"), {QStringLiteral("--frobnicate")}},
            {QStringLiteral("paths"), {QStringLiteral("extra")}},
            {QStringLiteral("recap"), {}},
            {QStringLiteral("record"), {QStringLiteral("--seconds"), QStringLiteral("soon")}},
            {QStringLiteral("recover"), {QStringLiteral("--frobnicate")}},
            {QStringLiteral("transcribe"), {}},
            {QStringLiteral("watch"), {QStringLiteral("--seconds")}},
        };

        QFile manPage(QStringLiteral(KELVRA_MAN_PAGE));
        QVERIFY(manPage.open(QIODevice::ReadOnly));
        const QString man = QString::fromUtf8(manPage.readAll());
        QVERIFY(man.contains(QStringLiteral(".SH EXIT STATUS")));

        for (const QString& name : names) {
            // The same prefix is expected in two places: at the start of standard output for
            // --help, and somewhere in standard error for a refused command line.
            const QString usagePrefix = QStringLiteral("Usage: kelvra-cli ") + name;
            const Run own = runCli({name, QStringLiteral("--help")});
            QCOMPARE(own.exitCode, 0);
            QVERIFY2(own.out.startsWith(usagePrefix), qPrintable(name + QStringLiteral(": ") + own.out));
            QVERIFY2(own.err.isEmpty(), qPrintable(own.err));

            // Checked before the call to at(), which would throw for a missing name. A command
            // newly listed in --help fails here until the table above has a line for it.
            QVERIFY2(wrong.count(name) == 1, qPrintable(QStringLiteral("no wrong command line for ") + name));
            const Run refused = runCli(QStringList{name} + wrong.at(name));
            QVERIFY2(refused.exitCode == 2, qPrintable(QStringLiteral("%1 exited %2: %3").arg(name).arg(refused.exitCode).arg(refused.err)));
            QVERIFY2(refused.err.contains(usagePrefix) && refused.err.contains(QStringLiteral("kelvra-cli %1 --help").arg(name)), qPrintable(refused.err));

            QString manName = name; // the man page writes a hyphen as \-
            manName.replace(QLatin1Char('-'), QStringLiteral("\\-"));
            // Matches a line that opens with .B, .BI or .BR, an optional quote and the name. The
            // closing set of space, quote or newline keeps a name from matching a longer one that
            // starts the same way. For openai-key the text sought is openai\-key, so the backslash
            // has to be escaped too. The multiline option lets ^ match at the start of any line.
            const QRegularExpression entry(QStringLiteral("^\\.B[IR]? \"?") + QRegularExpression::escape(manName) + QStringLiteral("[ \"\n]"),
                                           QRegularExpression::MultilineOption);
            QVERIFY2(man.contains(entry), qPrintable(QStringLiteral("the man page has no entry for ") + name));
        }
    }

    // What the user typed (or a title, a name from elsewhere) is shown without its escape sequences.
    void cliOutputCarriesNoEscapeSequences()
    {
        // Holds two terminal sequences: one sets the window title and ends with the bell
        // character, the other clears the screen. Just the control characters are dropped, so the
        // printable rest stays visible as --]0;owned[2J.
        const QString typed = QStringLiteral("--\u001b]0;owned\u0007\u001b[2J");
        const Run refused = runCli({QStringLiteral("recover"), typed});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("unknown option \"--]0;owned[2J\"")), qPrintable(refused.err));
        // Looks at the whole of standard error, so the usage text printed with the message is
        // covered as well.
        QVERIFY(!refused.err.contains(QChar(0x1b)) && !refused.err.contains(QChar(0x07)));
    }

    // Both options make the desktop program end by itself, so no signal is needed. One QProcess
    // serves both runs, which works because the first has finished; its output is read before the
    // second start clears it.
    void desktopProgramExitCodes()
    {
        QProcess app;
        app.start(QStringLiteral(KELVRA_APP_PATH), {QStringLiteral("--frobnicate")});
        QVERIFY(app.waitForFinished(30'000));
        QCOMPARE(app.exitCode(), 2);
        QVERIFY(app.readAllStandardError().contains("Usage: kelvra"));
        app.start(QStringLiteral(KELVRA_APP_PATH), {QStringLiteral("--version")});
        QVERIFY(app.waitForFinished(30'000));
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(app.readAllStandardOutput().contains(KELVRA_VERSION));
    }

    void cliPathsFollowTheSettings()
    {
        // No environment is handed to runCli, so this object has to exist before the call for the
        // child to see the temporary home.
        kelvra::testing::TempHome home;
        const Run paths = runCli({QStringLiteral("paths")});
        QCOMPARE(paths.exitCode, 0);
        QVERIFY2(paths.out.contains(home.kelvraHome() + QStringLiteral("/notes")), qPrintable(paths.out));
    }

    // Settings that were reset, or a storage folder that is not used, are said in one line on
    // standard error, and the command goes on with the defaults.
    void cliSaysWhenItCannotUseTheSettings_data()
    {
        // Qt Test runs the function of the same name without _data once for each row, with these
        // columns as its input.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("said");
        // The storage folder in this row is a full path, yet the test expects the default folder.
        // One value of the wrong type thus discards the other settings too, not just itself.
        QTest::newRow("a value of the wrong type") << QByteArray(R"({"recordingRetentionDays": "seven", "artifactsRootPath": "/srv/x"})")
                                                   << "The settings could not be read (";
        // This text parses without error; it is the value that is refused, because a relative
        // folder would depend on where the program was started.
        QTest::newRow("a relative storage folder") << QByteArray(R"({"artifactsRootPath": "meetings"})") << "must be a full path";
    }
    void cliSaysWhenItCannotUseTheSettings()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, said);
        kelvra::testing::TempHome home;
        // No program has run in this home yet, so the folder for the settings file has to be made
        // first.
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        QFile file(home.kelvraHome() + QStringLiteral("/config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        const Run paths = runCli({QStringLiteral("paths")});
        QCOMPARE(paths.exitCode, 0);
        // Exactly one newline means that the reason is given once and nothing else is written to
        // standard error.
        QVERIFY2(paths.err.contains(said) && paths.err.count(QLatin1Char('\n')) == 1, qPrintable(paths.err));
        QVERIFY2(paths.out.contains(home.kelvraHome() + QStringLiteral("/notes")), qPrintable(paths.out)); // the default folder
    }

    void cliListsAndSearchesNotes()
    {
        kelvra::testing::TempHome home;
        // The notes folder does not have to exist: having no notes is an ordinary result with exit
        // code 0, not an error.
        const Run empty = runCli({QStringLiteral("notes")});
        QCOMPARE(empty.exitCode, 0);
        QCOMPARE(empty.out.trimmed(), QStringLiteral("No notes yet."));

        QVERIFY(QDir().mkpath(home.kelvraHome() + QStringLiteral("/notes")));
        // The third file has "Budget" in its title as well, but its name ends in -raw, which keeps
        // it out of the list.
        for (const auto& [name, text] : {std::pair{"a.md", "# Budget review\nnumbers"}, std::pair{"b.md", "# Hiring\npeople"},
                                         std::pair{"c-raw.md", "# Budget raw"}}) {
            QFile file(home.kelvraHome() + QStringLiteral("/notes/") + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        const Run all = runCli({QStringLiteral("notes")});
        QCOMPARE(all.exitCode, 0);
        QVERIFY(all.out.contains(QStringLiteral("Budget review")) && all.out.contains(QStringLiteral("Hiring")));
        QVERIFY(!all.out.contains(QStringLiteral("Budget raw")));
        // The lower-case word has to find "Budget review", so the search ignores case.
        const Run found = runCli({QStringLiteral("notes"), QStringLiteral("budget")});
        QVERIFY(found.out.contains(QStringLiteral("Budget review")));
        QVERIFY(!found.out.contains(QStringLiteral("Hiring")));
    }

    void desktopAppStartsAndQuitsOnTerminate()
    {
        kelvra::testing::TempHome home;
        // "Start at login" is on: the program puts its autostart entry in place when it starts.
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        QFile config(home.kelvraHome() + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"startAtLogin": true})");
        config.close();
        const QString autostartEntry = home.path() + QStringLiteral("/config/autostart/kelvra.desktop");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Moves the autostart entry into the temporary home, so the test does not change what
        // starts at the login of the person running it.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(KELVRA_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        // The log line shows the event loop is up and start-up is done.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.kelvraHome() + QStringLiteral("/app.log")), 20'000);
        // Polled separately, because the log file may exist before the entry has been written.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(autostartEntry), 20'000);
        QFile entry(autostartEntry);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The newlines on both sides make this a match of the full line: the resolved path of the
        // program, with no quotes or arguments around it.
        QVERIFY(entry.readAll().contains("\nExec=" + QFileInfo(QStringLiteral(KELVRA_APP_PATH)).canonicalFilePath().toUtf8() + "\n"));
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(20'000));
        // A process that does not handle SIGTERM is ended by the signal, which Qt reports as a
        // crash. A normal exit shows that the program caught it and shut down in order.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Read after the process has ended, so that the line about stopping can be in it.
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("[app] Application started")));
        QVERIFY(text.contains(QStringLiteral("[app] Application stopped")));
    }

    // Before the first-run steps are finished, `kelvra --toggle-recording` (or the shortcut) records
    // nothing in the running program: its window with the steps opens instead.
    void toggleRecordingBeforeSetUpRecordsNothing()
    {
        KELVRA_REQUIRE_DISPLAY();
        kelvra::testing::TempHome home;
        const QString logPath = home.kelvraHome() + QStringLiteral("/app.log");
        // Counts the refusals in the whole log so far, and gives 0 while the file cannot be
        // opened.
        const auto refusals = [&logPath] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) ? log.readAll().count("[recording] Start refused: set-up is not finished") : 0;
        };
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        // No settings file was written to this home, which is what leaves the first-run steps
        // unfinished.
        app.start(QStringLiteral(KELVRA_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 20'000);
        // The second process passes the request on and ends with 0 even though recording is
        // refused. Waiting for the count to reach 1 before the next toggle ties each refusal to
        // its own request.
        for (int toggle = 1; toggle <= 2; ++toggle) {
            QProcess forwarded;
            forwarded.start(QStringLiteral(KELVRA_APP_PATH), {QStringLiteral("--toggle-recording")});
            QVERIFY(forwarded.waitForFinished(20'000));
            QCOMPARE(forwarded.exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(refusals(), toggle, 20'000);
        }
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(20'000));
        QCOMPARE(app.exitCode(), 0);
        // The list is also empty when the folder does not exist, so the check holds whether or not
        // the program created it.
        QCOMPARE(QDir(home.kelvraHome() + QStringLiteral("/recordings")).entryList(QDir::Files), QStringList());
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("[recording] Start requested"));
    }
};

// Gives this process an event loop without a GUI, so the command-line tests can run where there is
// no display.
QTEST_GUILESS_MAIN(ProgramsTest)
#include "test_programs.moc"
