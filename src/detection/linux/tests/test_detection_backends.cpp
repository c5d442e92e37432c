// The watcher's sources against the real system: /proc, the X server of scripts/test-env with its
// window manager, and its audio server, with a fake Zoom client opening windows and streams.
#include "audio/capture/audio_server_error.h"
#include "audio/capture/pulse/pulse_stream_owners.h"
#include "audio/capture/tests/audio_test_support.h"
#include "detection/linux/linux_zoom_watcher.h"
#include "detection/linux/proc_zoom_processes.h"
#include "detection/linux/x11_zoom_windows.h"
#include "detection/zoom_audio_evidence.h"
#include "detection/zoom_meeting_evidence.h"
#include "fake_zoom_process.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kelvra;
using testing::FakeZoom;

namespace {

std::optional<QVector<ZoomWindowSnapshot>> windowsOf(X11ZoomWindows& source, qint64 pid)
{
    return source.windows(ZoomClient{{ZoomProcess{pid, pid}}});
}

QStringList titles(const QVector<ZoomWindowSnapshot>& windows)
{
    QStringList result;
    for (const ZoomWindowSnapshot& window : windows) {
        result.append(window.title);
    }
    return result;
}

// A sound file of `seconds` of a quiet tone, for streams that must stay open a while.
QString toneFile(const QTemporaryDir& folder, int seconds)
{
    const QString path = folder.filePath(QStringLiteral("tone-%1.wav").arg(seconds));
    if (!QFile::exists(path)) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                          QStringLiteral("1"), path, QStringLiteral("synth"), QString::number(seconds),
                                          QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.1")});
        sox.waitForFinished(30'000);
    }
    return path;
}

// An X server of the test's own, which it can take away.
class PrivateXServer {
public:
    // On a free display number, or on the one given; returns once the server takes clients.
    bool start(const QString& number = {})
    {
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")};
        if (!number.isEmpty()) {
            arguments.prepend(QLatin1Char(':') + number);
        }
        m_server.start(QStringLiteral("Xvfb"), arguments);
        if (!m_server.waitForStarted(10'000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (!m_server.canReadLine() && clock.elapsed() < 10'000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
        }
        m_number = QString::fromLatin1(m_server.readLine()).trimmed();
        return !m_number.isEmpty();
    }
    void stop()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(10'000)) {
            m_server.kill();
            m_server.waitForFinished(10'000);
        }
    }
    QByteArray display() const { return QByteArray(":") + m_number.toLatin1(); }
    const QString& number() const { return m_number; }

private:
    QProcess m_server;
    QString m_number;
};

} // namespace

class DetectionBackendsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

private Q_SLOTS:
    void zoomAmongTheRealProcesses()
    {
        ProcZoomProcesses processes;
        QVERIFY(!processes.findZoomClient());

        FakeZoom zoom;
        QVERIFY(zoom.start());
        std::optional<ZoomClient> found = processes.findZoomClient();
        QVERIFY(found);
        QCOMPARE(found->processes, (QVector<ZoomProcess>{{zoom.pid(), zoom.pid()}}));
        QVERIFY(processes.isRunning(*found));

        zoom.kill(); // dies between two polls
        QVERIFY(!processes.isRunning(*found));
        QVERIFY(!processes.findZoomClient());

        // A launcher script that becomes the client under its own pid is seen once it has.
        QProcess launcher;
        launcher.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec %1").arg(QStringLiteral(KELVRA_FAKE_ZOOM_PATH))});
        QVERIFY(launcher.waitForStarted());
        QVERIFY(!processes.findZoomClient());
        QTRY_VERIFY_WITH_TIMEOUT(processes.findZoomClient().has_value(), 10'000);
        QCOMPARE(processes.findZoomClient()->mainPid(), launcher.processId());
        launcher.closeWriteChannel(); // the fake ends at the end of its input
        QVERIFY(launcher.waitForFinished(10'000));
        QVERIFY(!processes.findZoomClient());
    }

    void zoomInAMadeUpProcFolder()
    {
        // Pids that come back as other processes, and a sandboxed client.
        QTemporaryDir proc;
        const auto makeProcess = [&](const QString& pid, const QString& executable, const QByteArray& status = {}) {
            QVERIFY(QDir(proc.path()).mkpath(pid));
            QVERIFY(QFile::link(executable, proc.filePath(pid + QStringLiteral("/exe"))));
            QFile file(proc.filePath(pid + QStringLiteral("/status")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(status);
        };
        makeProcess(QStringLiteral("4711"), QStringLiteral("/usr/bin/bash"));
        makeProcess(QStringLiteral("5000"), QStringLiteral("/app/extra/zoom/zoom"), "Name:\tzoom\nNSpid:\t5000\t2\n");
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("self")));
        ProcZoomProcesses processes(proc.path());
        for (int scan = 0; scan < ProcZoomProcesses::kYoungScans + 2; ++scan) {
            const std::optional<ZoomClient> found = processes.findZoomClient();
            QVERIFY(found);
            QCOMPARE(found->processes, (QVector<ZoomProcess>{{5000, 2}}));
        }
        // 4711 ends and a Zoom client gets its pid (and, as in /proc, an entry of its own).
        makeProcess(QStringLiteral("new"), QStringLiteral("/opt/zoom/zoom"));
        QVERIFY(QDir(proc.filePath(QStringLiteral("4711"))).removeRecursively());
        QVERIFY(QDir(proc.path()).rename(QStringLiteral("new"), QStringLiteral("4711")));
        const std::optional<ZoomClient> found = processes.findZoomClient();
        QVERIFY(found);
        QCOMPARE(found->processes, (QVector<ZoomProcess>{{4711, 4711}, {5000, 2}}));
        QVERIFY(processes.isRunning(*found));
        // The sandboxed client exits.
        QVERIFY(QDir(proc.filePath(QStringLiteral("5000"))).removeRecursively());
        QCOMPARE(processes.findZoomClient()->processes, (QVector<ZoomProcess>{{4711, 4711}}));
    }

    void windowsOfTheZoomClient()
    {
        KELVRA_REQUIRE_DISPLAY();
        FakeZoom zoom;
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("window meeting 800 600 Weekly Sync")));
        QVERIFY(zoom.send(QStringLiteral("window strip 64 64")));
        QVERIFY(zoom.send(QStringLiteral("nopid stranger 900 700 Zoom Meeting")));
        QVERIFY(zoom.send(QStringLiteral("window script 640 480 週次定例 — Réunion")));
        QVERIFY(zoom.send(QStringLiteral("window share 300 40 You are sharing")));
        QVERIFY(zoom.send(QStringLiteral("above share")));

        X11ZoomWindows source;
        const ZoomWindowSnapshot share{QStringLiteral("You are sharing"), 300, 40, X11ZoomWindows::kRaisedLayer};
        QTRY_VERIFY_WITH_TIMEOUT(windowsOf(source, zoom.pid()) && windowsOf(source, zoom.pid())->contains(share), 10'000);
        const QVector<ZoomWindowSnapshot> windows = *windowsOf(source, zoom.pid());
        // Front to back: the window manager raises each new window; the one without an owner is not Zoom's.
        QCOMPARE(titles(windows), (QStringList{QStringLiteral("You are sharing"), QStringLiteral("週次定例 — Réunion"), QString(),
                                               QStringLiteral("Weekly Sync")}));
        QCOMPARE(windows.at(2), (ZoomWindowSnapshot{QString(), 64, 64, 0}));
        QCOMPARE(windows.at(3), (ZoomWindowSnapshot{QStringLiteral("Weekly Sync"), 800, 600, 0}));
        QVERIFY(windowsOf(source, zoom.pid() + 100000)->isEmpty());

        QVERIFY(zoom.send(QStringLiteral("title meeting")));
        QVERIFY(zoom.send(QStringLiteral("close share")));
        QTRY_COMPARE_WITH_TIMEOUT(titles(*windowsOf(source, zoom.pid())),
                                  (QStringList{QStringLiteral("週次定例 — Réunion"), QString(), QString()}), 10'000);
    }

    void windowsComingAndGoingQuickly()
    {
        KELVRA_REQUIRE_DISPLAY();
        FakeZoom zoom;
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("window meeting 800 600 Weekly Sync")));
        X11ZoomWindows source;
        // Shown once the window manager has taken it.
        QTRY_COMPARE_WITH_TIMEOUT(titles(*windowsOf(source, zoom.pid())), QStringList{QStringLiteral("Weekly Sync")}, 10'000);
        zoom.post(QStringLiteral("churn 400"));
        int lists = 0;
        while (!zoom.hasAnswer()) {
            const std::optional<QVector<ZoomWindowSnapshot>> windows = windowsOf(source, zoom.pid());
            QVERIFY(windows.has_value());
            QVERIFY2(titles(*windows).contains(QStringLiteral("Weekly Sync")), qPrintable(ZoomMeetingEvidence::describe(*windows)));
            ++lists;
        }
        QCOMPARE(zoom.answer(), QStringLiteral("ok"));
        QVERIFY(lists > 0);
        QTRY_COMPARE_WITH_TIMEOUT(titles(*windowsOf(source, zoom.pid())), QStringList{QStringLiteral("Weekly Sync")}, 10'000);
    }

    void anXServerThatGoesAway()
    {
        KELVRA_REQUIRE_DISPLAY();
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        PrivateXServer server;
        QVERIFY(server.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        FakeZoom zoom(environment);
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("window meeting 800 600 Weekly Sync")));

        X11ZoomWindows source(server.display());
        QCOMPARE(titles(*windowsOf(source, zoom.pid())), QStringList{QStringLiteral("Weekly Sync")}); // no window manager: the root's children
        server.stop();
        QVERIFY(!windowsOf(source, zoom.pid()));
        QVERIFY(!windowsOf(source, zoom.pid()));

        QVERIFY(server.start(server.number()));
        const std::optional<QVector<ZoomWindowSnapshot>> again = windowsOf(source, zoom.pid());
        QVERIFY(again && again->isEmpty());
        server.stop();

        KelvraLogger::flush();
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        QCOMPARE(lines.count(QStringLiteral("[detection] Window list unavailable: ")), 1);
        QCOMPARE(lines.count(QStringLiteral("[detection] Window list available display=") + QString::fromLatin1(server.display())), 1);
    }

    void streamsOfTheZoomClient()
    {
        KELVRA_REQUIRE_AUDIO_SERVER();
        FakeZoom zoom;
        QVERIFY(zoom.start());
        PulseStreamOwners owners;
        const ZoomClient client{{ZoomProcess{zoom.pid(), zoom.pid()}}};
        const auto callAudio = [&] {
            const Result<AudioStreamOwners> answer = owners.ask();
            return answer ? zoomCallAudio(*answer, client).describe() : answer.error().description();
        };
        QCOMPARE(callAudio(), QStringLiteral("none"));
        QVERIFY(zoom.send(QStringLiteral("play ") + toneFile(m_files, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(callAudio(), QStringLiteral("playback"), 10'000);
        QVERIFY(zoom.send(QStringLiteral("record")));
        QTRY_COMPARE_WITH_TIMEOUT(callAudio(), QStringLiteral("playback+recording"), 10'000);
        zoom.kill();
        QTRY_COMPARE_WITH_TIMEOUT(callAudio(), QStringLiteral("none"), 10'000);

        // No server at all: a clear error, soon.
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/kelvra/native");
        PulseStreamOwners nowhere;
        const Result<AudioStreamOwners> refused = nowhere.ask();
        qputenv("PULSE_SERVER", server);
        QVERIFY(!refused);
        QVERIFY(refused.error().is<AudioServerError>(AudioServerError::Kind::unavailable));
    }

    void watcherOnTheRealSources()
    {
        KELVRA_REQUIRE_DISPLAY();
        KELVRA_REQUIRE_AUDIO_SERVER();
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        std::unique_ptr<ZoomWatcher> watcher = makeLinuxZoomWatcher();
        QStringList starts;
        int ends = 0;
        watcher->setCallbacks([&](SystemAudioSource application, QString title) {
            QCOMPARE(application.application()->processBinary, QStringLiteral("zoom"));
            starts.append(title);
        }, [&] { ++ends; });
        watcher->startWatching();

        qint64 firstPid = 0;
        {
            FakeZoom zoom;
            QVERIFY(zoom.start());
            firstPid = zoom.pid();
            QVERIFY(zoom.send(QStringLiteral("window home 1200 800 Zoom Workplace")));
            QTRY_VERIFY_WITH_TIMEOUT(watcher->isPolling(), 10'000);
            QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Design review")));
            QVERIFY(zoom.send(QStringLiteral("window controls 400 60")));
            QTRY_COMPARE_WITH_TIMEOUT(starts, QStringList{QStringLiteral("Design review")}, 15'000);
            // Windows flickering through the meeting change nothing.
            zoom.post(QStringLiteral("churn 300"));
            QTRY_VERIFY_WITH_TIMEOUT(zoom.hasAnswer(), 30'000);
            QCOMPARE(zoom.answer(), QStringLiteral("ok"));
            QTest::qWait(2'000);
            QCOMPARE(starts.size(), 1);
            QCOMPARE(ends, 0);
            QVERIFY(zoom.send(QStringLiteral("close meeting")));
            QVERIFY(zoom.send(QStringLiteral("close controls")));
            QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 15'000);

            // Back in a meeting; then Zoom crashes.
            QVERIFY(zoom.send(QStringLiteral("window meeting 1000 700 Zoom Meeting")));
            QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 2, 15'000);
            zoom.kill();
            QTRY_COMPARE_WITH_TIMEOUT(ends, 2, 15'000);
            QTRY_VERIFY_WITH_TIMEOUT(!watcher->isPolling(), 10'000);
        }

        // Where the windows cannot be seen, the call's audio tells.
        QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
        noDisplay.remove(QStringLiteral("DISPLAY"));
        FakeZoom zoom(noDisplay);
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("play ") + toneFile(m_files, 60)));
        QVERIFY(zoom.send(QStringLiteral("record")));
        QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 3, 15'000);
        QCOMPARE(starts.last(), QStringLiteral("Zoom Meeting"));
        QVERIFY(zoom.send(QStringLiteral("silence")));
        QTRY_COMPARE_WITH_TIMEOUT(ends, 3, 15'000);
        QCOMPARE(starts.size(), 3);

        KelvraLogger::flush();
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        QVERIFY2(lines.contains(QStringLiteral("Meeting started title=Design review pid=%1 evidence=windows").arg(firstPid)), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Meeting started title=Zoom Meeting pid=%1 evidence=audio").arg(zoom.pid())), qPrintable(lines));
    }
};

QTEST_GUILESS_MAIN(DetectionBackendsTest)
#include "test_detection_backends.moc"
