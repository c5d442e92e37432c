#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

class ProgramsTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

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
        QCOMPARE(version.out.trimmed(), QStringLiteral("kelvra-cli " KELVRA_VERSION));

        const Run help = runCli({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("Usage: kelvra-cli")));
        QVERIFY(help.out.contains(QStringLiteral("paths")));

        const Run unknown = runCli({QStringLiteral("frobnicate")});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.err.contains(QStringLiteral("unknown command \"frobnicate\"")));
    }

    void cliPathsFollowTheSettings()
    {
        kelvra::testing::TempHome home;
        const Run paths = runCli({QStringLiteral("paths")});
        QCOMPARE(paths.exitCode, 0);
        QVERIFY2(paths.out.contains(home.kelvraHome() + QStringLiteral("/notes")), qPrintable(paths.out));
    }

    void cliListsAndSearchesNotes()
    {
        kelvra::testing::TempHome home;
        const Run empty = runCli({QStringLiteral("notes")});
        QCOMPARE(empty.exitCode, 0);
        QCOMPARE(empty.out.trimmed(), QStringLiteral("No notes yet."));

        QVERIFY(QDir().mkpath(home.kelvraHome() + QStringLiteral("/notes")));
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
        const Run found = runCli({QStringLiteral("notes"), QStringLiteral("budget")});
        QVERIFY(found.out.contains(QStringLiteral("Budget review")));
        QVERIFY(!found.out.contains(QStringLiteral("Hiring")));
    }

    void desktopAppStartsAndQuitsOnTerminate()
    {
        kelvra::testing::TempHome home;
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(KELVRA_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        // The log line shows the event loop is up and start-up is done.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.kelvraHome() + QStringLiteral("/app.log")), 20'000);
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(20'000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("[app] Application started")));
        QVERIFY(text.contains(QStringLiteral("[app] Application stopped")));
    }
};

QTEST_GUILESS_MAIN(ProgramsTest)
#include "test_programs.moc"
