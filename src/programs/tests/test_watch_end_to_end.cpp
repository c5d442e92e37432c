// Zoom meetings through the command-line program against the test display and audio server: a fake
// Zoom client opens its meeting windows and plays the remote side's speech through a stream of its
// own; the program sees the meeting, records it under its title and writes the note when it ends.
// PocketSphinx stands in for the speech models. The program looks for Zoom only among this test's
// descendants, so a Zoom client running beside the test is not seen.
#include "audio/capture/tests/audio_test_support.h"
#include "fake_zoom_process.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Spoken by flite and later compared with the transcript. It has 12 different words, since "for"
// and "the" occur twice.
const QString remoteSpeech = QStringLiteral("Thanks everyone for joining today. Let us review the budget for the next quarter.");

// Lower-cases the text and splits at anything but a to z and the apostrophe, so case, punctuation
// and repeats do not count: "The budget, the budget." gives two words.
QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> words;
    for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts)) {
        words.insert(word);
    }
    return words;
}

// Also polled while the program is still starting. A log that does not exist yet reads as empty,
// and the polling goes on.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Collects a program's output as it comes.
class Output : public QObject {
public:
    // Created before the program starts and declared after the QProcess it refers to, so it is
    // destroyed first. Text arrives only while the event loop turns, and only from standard
    // output.
    explicit Output(QProcess& process) : m_process(process)
    {
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] { m_text += QString::fromUtf8(m_process.readAllStandardOutput()); });
    }
    const QString& text() const { return m_text; }

private:
    QProcess& m_process;
    QString m_text;
};

// The program's environment (after the test's HOME is set): its meeting watcher sees only the
// stand-in clients this test starts.
QProcessEnvironment cliEnvironment()
{
    // A copy of the environment as it is at the time of the call, which is why a TempHome has to
    // exist before.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVRA_TESTING_ZOOM_ANCESTOR"), QString::number(QCoreApplication::applicationPid()));
    return environment;
}

void writeConfig(const QString& home)
{
    QDir().mkpath(home + QStringLiteral("/kelvra"));
    QFile config(home + QStringLiteral("/kelvra/config.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // No speaker labelling: it would try to fetch its models from the internet.
    config.write(R"({"anonymousSpeakerAttributionEnabled": false})");
}

} // namespace

class WatchEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QString m_speech;

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_DISPLAY();
        KELVRA_REQUIRE_AUDIO_SERVER();
        m_speech = m_fixtures.filePath(QStringLiteral("remote.wav"));
        const QString plain = m_fixtures.filePath(QStringLiteral("plain.wav"));
        QProcess flite;
        flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), remoteSpeech,
                                              QStringLiteral("-o"), plain});
        QVERIFY(flite.waitForFinished(60'000) && flite.exitCode() == 0);
        QProcess sox;
        // Adds half a second of silence before the speech and one second after it, so that neither
        // the first nor the last word lies at the very edge of the stream.
        sox.start(QStringLiteral("sox"), {plain, m_speech, QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("1")});
        QVERIFY(sox.waitForFinished(60'000) && sox.exitCode() == 0);
    }

    void printsWhatTheWatcherSees()
    {
        kelvra::testing::TempHome home;
        QProcess cli;
        Output output(cli);
        cli.setProcessEnvironment(cliEnvironment());
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("watch"), QStringLiteral("--seconds"), QStringLiteral("60")});
        QVERIFY(cli.waitForStarted());
        // The fake client starts only after the program has reported that there is none, so the
        // test sees the change and not just the final state. The macro turns the event loop, which
        // Output needs.
        QTRY_VERIFY_WITH_TIMEOUT(output.text().contains(QStringLiteral("Zoom is not running")), 30'000);

        kelvra::testing::FakeZoom zoom;
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Budget sync")));
        QVERIFY(zoom.send(QStringLiteral("window strip 300 80")));
        QTRY_VERIFY_WITH_TIMEOUT(output.text().contains(QStringLiteral("A recording would start: \"Budget sync\", recording the audio of zoom (pid %1)").arg(zoom.pid())),
                                 30'000);
        // A copy, because text() refers to a string that may still grow.
        const QString seen = output.text();
        QVERIFY2(seen.contains(QStringLiteral("Zoom client running pid=%1").arg(zoom.pid())), qPrintable(seen));
        // The strip has no title and is listed as "(untitled)". The order of the windows is part
        // of the expected text: the strip comes first although it was opened second.
        QVERIFY2(seen.contains(QStringLiteral("meetingEvidence=true windows=(untitled) [300x80 l0], Budget sync [1000x700 l0]")), qPrintable(seen));
        // Here the whole client disappears; the recording test closes the meeting windows and
        // leaves the client running, so both ways for a meeting to end are covered.
        zoom.kill();
        QTRY_VERIFY_WITH_TIMEOUT(output.text().contains(QStringLiteral("The recording would stop")), 30'000);
        // Sends SIGTERM before the 60 seconds are up. The exit code of 0 shows that the program
        // handles the signal and leaves in order.
        cli.terminate();
        QVERIFY(cli.waitForFinished(30'000));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(!QFile::exists(home.kelvraHome() + QStringLiteral("/notes")) ||
                QDir(home.kelvraHome() + QStringLiteral("/notes")).isEmpty()); // nothing recorded
    }

    void recordsAZoomMeetingIntoANote()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess cli;
        Output output(cli);
        cli.setProcessEnvironment(cliEnvironment());
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("watch"), QStringLiteral("--record")});
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output.text().contains(QStringLiteral("Watching for Zoom meetings")), 60'000);

        kelvra::testing::FakeZoom zoom;
        QVERIFY(zoom.start());
        // A window that is no meeting, opened first. The recording must still take the title
        // "Budget sync" from the meeting window.
        QVERIFY(zoom.send(QStringLiteral("window home 1200 800 Zoom Workplace")));
        QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Budget sync")));
        QVERIFY(zoom.send(QStringLiteral("window strip 300 80")));
        const QString log = home.kelvraHome() + QStringLiteral("/app.log");
        // Speech played before the recorder runs would be missing from the note, so nothing is
        // played until the log confirms the start.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains(QStringLiteral("[recording] Recorder started successfully title=Budget sync scope=zoom")), 60'000);

        // The other side speaks, through Zoom's own stream, and the meeting ends.
        QVERIFY(zoom.send(QStringLiteral("record")));
        QVERIFY(zoom.send(QStringLiteral("play ") + m_speech));
        // Gives the padded speech time to play to its end before the meeting closes, while events
        // are still handled.
        QTest::qWait(9'000);
        QVERIFY(zoom.send(QStringLiteral("close meeting")));
        QVERIFY(zoom.send(QStringLiteral("close strip")));
        // The note comes only after transcription, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(output.text().contains(QStringLiteral("Note: ")), 180'000);

        const QString printed = output.text();
        QCOMPARE(printed.count(QStringLiteral("Recording \"Budget sync\"")), 1);
        const QRegularExpressionMatch notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(printed);
        QVERIFY2(notePath.hasMatch(), qPrintable(printed));
        const QString note = readAll(notePath.captured(1));
        QVERIFY2(note.startsWith(QStringLiteral("## Budget sync \u2014 ")), qPrintable(note));
        QString other;
        // Joins what the other side said: from a line such as "**Other:** let us review" only the
        // part after the label is kept, so the label itself does not count as a word.
        for (const QString& line : note.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("**Other"))) other += line.section(QStringLiteral(":**"), 1) + QLatin1Char(' ');
        }
        // Only Zoom's audio was recorded as the other side, and it was understood.
        const QSet<QString> remote = wordsOf(remoteSpeech);
        // Recognition of synthetic speech is not exact, so half of the different words is enough:
        // at least 6 of the 12.
        QVERIFY2((wordsOf(other) & remote).size() * 2 >= remote.size(), qPrintable(note));

        const QString lines = readAll(log);
        // Each text is searched for on its own; their order in the log is not checked.
        for (const QString& line : {QStringLiteral("[detection] Meeting started title=Budget sync pid=%1 evidence=windows").arg(zoom.pid()),
                                    QStringLiteral("[recording] Capturing application audio app=Zoom"),
                                    QStringLiteral("[recording] Start requested title=Budget sync scope=zoom"),
                                    QStringLiteral("[detection] Meeting ended"), QStringLiteral("[processing] Stop requested title=Budget sync"),
                                    QStringLiteral("[processing] Notes ready output=")}) {
            QVERIFY2(lines.contains(line), qPrintable(line));
        }
        // The home window and the strip must not have started a second recording.
        QCOMPARE(lines.count(QStringLiteral("Start requested")), 1);

        cli.terminate();
        QVERIFY(cli.waitForFinished(60'000));
        QCOMPARE(cli.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(WatchEndToEndTest)
#include "test_watch_end_to_end.moc"
