// The watcher's /proc and X11 sources against the real system: this test's own processes and the
// X server of scripts/test-env with its window manager, with a fake Zoom client opening windows.
// (The sources together, with the audio server's, are tested where the runtime puts them together.)
#include "base/logger.h"
#include "detection/linux/proc_zoom_processes.h"
#include "detection/linux/x11_zoom_windows.h"
#include "detection/zoom_meeting_evidence.h"
#include "fake_zoom_process.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;
using testing::FakeZoom;

namespace {

// The client handed over has one process whose sandbox pid equals its own pid, so the source
// matches by pid alone and does not ask for WM_CLASS. No value means that no list could be had; an
// empty list means that the server answered and none of the windows belong to this pid.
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

// An X server of the test's own, which it can take away.
class PrivateXServer {
public:
    // On a free display number, or on the one given; returns once the server takes clients.
    bool start(const QString& number = {})
    {
        // With -displayfd 1 the server writes its display number and a newline to standard output
        // once it is ready, so one line gives both the number and the signal that clients can
        // connect.
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")};
        // A given number, say 7, becomes the leading argument ":7"; without one the server picks a
        // free number itself.
        if (!number.isEmpty()) {
            arguments.prepend(QLatin1Char(':') + number);
        }
        m_server.start(QStringLiteral("Xvfb"), arguments);
        if (!m_server.waitForStarted(10'000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // Waiting in slices of 100 ms lets the loop notice a server that exits early instead of
        // sitting out the ten seconds. If no line came, readLine() gives nothing, the number stays
        // empty and start() returns false.
        while (!m_server.canReadLine() && clock.elapsed() < 10'000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
        }
        m_number = QString::fromLatin1(m_server.readLine()).trimmed();
        return !m_number.isEmpty();
    }
    void stop()
    {
        // The exit is waited for because a later start() may ask for the same display number,
        // which the old process must have given up by then.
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

private Q_SLOTS:
    // Live processes check two things a single scan cannot show: that a client found earlier is
    // noticed as gone, and that a pid first seen as another program is recognised later. The same
    // ProcZoomProcesses object serves throughout, so whatever it remembers between scans is tested
    // too.
    void zoomAmongTheRealProcesses()
    {
        // Among this test's own processes: a Zoom client running beside the test is not seen.
        ProcZoomProcesses processes(ProcessScope::descendantsOf(QCoreApplication::applicationPid()));
        QVERIFY(!processes.findZoomClient());

        FakeZoom zoom;
        QVERIFY(zoom.start());
        std::optional<ZoomClient> found = processes.findZoomClient();
        QVERIFY(found);
        // Outside a sandbox both pids of a process are the same number.
        QCOMPARE(found->processes, (QVector<ZoomProcess>{{zoom.pid(), zoom.pid()}}));
        QVERIFY(processes.isRunning(*found));

        zoom.kill(); // dies between two polls
        // The client found earlier still holds the old pid, so isRunning() has to look at the
        // process again and cannot answer from that value.
        QVERIFY(!processes.isRunning(*found));
        QVERIFY(!processes.findZoomClient());

        // A launcher script that becomes the client under its own pid is seen once it has.
        QProcess launcher;
        // exec replaces the shell without changing the pid. The first scan therefore meets this
        // pid as sh, and a later one has to find a Zoom client under the same number.
        launcher.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec %1").arg(QStringLiteral(KELVRA_FAKE_ZOOM_PATH))});
        QVERIFY(launcher.waitForStarted());
        // This scan has to fall within the half second of sleep, while the pid still belongs to
        // the shell.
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
        // Each entry gets an exe link and a status file, empty unless given. The link targets need
        // not exist on the machine, because creating a symbolic link does not check its target.
        const auto makeProcess = [&](const QString& pid, const QString& executable, const QByteArray& status = {}) {
            QVERIFY(QDir(proc.path()).mkpath(pid));
            QVERIFY(QFile::link(executable, proc.filePath(pid + QStringLiteral("/exe"))));
            QFile file(proc.filePath(pid + QStringLiteral("/status")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(status);
        };
        // Starts out as an ordinary program so that its pid can change hands further down.
        makeProcess(QStringLiteral("4711"), QStringLiteral("/usr/bin/bash"));
        // NSpid lists the pid from the outer namespace inwards: 5000 as seen from here and 2
        // inside the sandbox, which is the pair expected from the scan.
        makeProcess(QStringLiteral("5000"), QStringLiteral("/app/extra/zoom/zoom"), "Name:\tzoom\nNSpid:\t5000\t2\n");
        // A folder whose name is not a pid, as the real /proc has; it must not turn up in the
        // results.
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("self")));
        ProcZoomProcesses processes(ProcessScope::everyProcess(), proc.path());
        // Scans more often than kYoungScans, so that 4711 has been seen as bash beyond that count
        // before its pid is reused. The answer must be the same each time.
        for (int scan = 0; scan < ProcZoomProcesses::kYoungScans + 2; ++scan) {
            const std::optional<ZoomClient> found = processes.findZoomClient();
            QVERIFY(found);
            QCOMPARE(found->processes, (QVector<ZoomProcess>{{5000, 2}}));
        }
        // 4711 ends and a Zoom client gets its pid (and, as in /proc, an entry of its own).
        makeProcess(QStringLiteral("new"), QStringLiteral("/opt/zoom/zoom"));
        // The old folder has to go first, since the rename does not replace an existing one.
        // Building the entry under another name and moving it gives 4711 a new folder and not the
        // old one with changed contents.
        QVERIFY(QDir(proc.filePath(QStringLiteral("4711"))).removeRecursively());
        QVERIFY(QDir(proc.path()).rename(QStringLiteral("new"), QStringLiteral("4711")));
        const std::optional<ZoomClient> found = processes.findZoomClient();
        QVERIFY(found);
        // The status file of 4711 is empty, so without an NSpid line its sandbox pid falls back to
        // 4711. The expected order is by ascending pid.
        QCOMPARE(found->processes, (QVector<ZoomProcess>{{4711, 4711}, {5000, 2}}));
        QVERIFY(processes.isRunning(*found));
        // The sandboxed client exits.
        QVERIFY(QDir(proc.filePath(QStringLiteral("5000"))).removeRecursively());
        // The loss of one process must not take the other with it: the client stays, reduced to
        // 4711.
        QCOMPARE(processes.findZoomClient()->processes, (QVector<ZoomProcess>{{4711, 4711}}));
    }

    void onlyTheProcessesOfTheScope()
    {
        // A test (100) with a Zoom client of its own (200), one started by a script (300 under
        // 250), one whose command name holds ") " (500); beside them a client of the machine's
        // (400), one in a loop of parent links (600, 601) and one without a stat file (700).
        QTemporaryDir proc;
        // The caller gives the stat line up to the parent pid, its fourth field, and the lambda
        // appends the rest. For 200 the file begins "200 (zoom) S 100", so the parent is 100. An
        // empty argument leaves the file out altogether.
        const auto makeProcess = [&](int pid, const QString& executable, const QByteArray& stat) {
            const QString folder = QString::number(pid);
            QVERIFY(QDir(proc.path()).mkpath(folder));
            QVERIFY(QFile::link(executable, proc.filePath(folder + QStringLiteral("/exe"))));
            if (!stat.isEmpty()) {
                QFile file(proc.filePath(folder + QStringLiteral("/stat")));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(stat + " 4711 4711 0 -1 4194560 1179 0 0 0 9 3 0 0 20 0 1 0 4242\n");
            }
        };
        const QString zoom = QStringLiteral("/opt/zoom/zoom");
        // Parent 0 is no process in the folder, so a walk up the parents ends here.
        makeProcess(1, QStringLiteral("/usr/lib/systemd/systemd"), "1 (systemd) S 0");
        makeProcess(100, QStringLiteral("/build/test_detection_backends"), "100 (test_detection_) S 1");
        makeProcess(200, zoom, "200 (zoom) S 100");
        makeProcess(250, QStringLiteral("/usr/bin/dash"), "250 (sh) S 100");
        makeProcess(300, zoom, "300 (zoom) R 250");
        makeProcess(400, zoom, "400 (zoom) S 1");
        // The command name is "zo) om", so its end is the last closing bracket of the line.
        // Stopping at the first one would shift the fields and lose the parent 100.
        makeProcess(500, zoom, "500 (zo) om) S 100");
        // 600 and 601 name each other as parent. Following the links never reaches a root, so the
        // search for an ancestor has to end by itself.
        makeProcess(600, zoom, "600 (zoom) S 601");
        makeProcess(601, QStringLiteral("/usr/bin/dash"), "601 (sh) S 600");
        // Without a stat file no parent is known: the process counts when every process is looked
        // at, but cannot be shown to descend from any other.
        makeProcess(700, zoom, {});
        const auto pids = [](const std::optional<ZoomClient>& client) {
            QVector<qint64> result;
            for (const ZoomProcess& process : client ? client->processes : QVector<ZoomProcess>{}) {
                result.append(process.pid);
            }
            return result;
        };

        ProcZoomProcesses everything(ProcessScope::everyProcess(), proc.path());
        // No ancestry is asked for, so the stray client 400, the looping 600 and the parentless
        // 700 are included. The other four entries are not Zoom by their executable.
        QCOMPARE(pids(everything.findZoomClient()), (QVector<qint64>{200, 300, 400, 500, 600, 700}));
        ProcZoomProcesses ofTheTest(ProcessScope::descendantsOf(100), proc.path());
        // 300 is reached through its shell: 300, 250, 100. 400 leads to 1 and then 0 without
        // meeting 100, and 600 only circles through 601.
        QCOMPARE(pids(ofTheTest.findZoomClient()), (QVector<qint64>{200, 300, 500}));
        // The same folder seen from the script: 200 and 500 are children of 100 and fall outside.
        QCOMPARE(pids(ProcZoomProcesses(ProcessScope::descendantsOf(250), proc.path()).findZoomClient()), QVector<qint64>{300});
        // 4242 is no process in this folder, so nothing descends from it.
        QVERIFY(!ProcZoomProcesses(ProcessScope::descendantsOf(4242), proc.path()).findZoomClient());
        // The scope's own process is not its descendant.
        QVERIFY(!ProcZoomProcesses(ProcessScope::descendantsOf(200), proc.path()).findZoomClient());
    }

    void windowsOfTheZoomClient()
    {
        KELVRA_REQUIRE_DISPLAY();
        FakeZoom zoom;
        QVERIFY(zoom.start());
        // The four windows differ in what the source has to tell apart: a plain title, no title,
        // no owner, and a title beyond Latin-1. The share window that follows adds the raised
        // state.
        QVERIFY(zoom.send(QStringLiteral("window meeting 800 600 Weekly Sync")));
        QVERIFY(zoom.send(QStringLiteral("window strip 64 64")));
        // Its title alone would pass for a meeting, so its absence from the list below shows that
        // the owner decides and not the title.
        QVERIFY(zoom.send(QStringLiteral("nopid stranger 900 700 Zoom Meeting")));
        QVERIFY(zoom.send(QStringLiteral("window script 640 480 週次定例 — Réunion")));
        QVERIFY(zoom.send(QStringLiteral("window share 300 40 You are sharing")));
        QVERIFY(zoom.send(QStringLiteral("above share")));

        X11ZoomWindows source;
        // The full expected snapshot, layer included. Waiting for this exact value also waits
        // until the window manager has applied the "above" state, which may come after the window
        // is already listed.
        const ZoomWindowSnapshot share{QStringLiteral("You are sharing"), 300, 40, X11ZoomWindows::kRaisedLayer};
        QTRY_VERIFY_WITH_TIMEOUT(windowsOf(source, zoom.pid()) && windowsOf(source, zoom.pid())->contains(share), 10'000);
        const QVector<ZoomWindowSnapshot> windows = *windowsOf(source, zoom.pid());
        // Front to back: the window manager raises each new window; the one without an owner is not Zoom's.
        QCOMPARE(titles(windows), (QStringList{QStringLiteral("You are sharing"), QStringLiteral("週次定例 — Réunion"), QString(),
                                               QStringLiteral("Weekly Sync")}));
        // Index 2 is the 64x64 window. Not being raised, it has layer 0, and its missing title
        // compares equal to an empty string.
        QCOMPARE(windows.at(2), (ZoomWindowSnapshot{QString(), 64, 64, 0}));
        QCOMPARE(windows.at(3), (ZoomWindowSnapshot{QStringLiteral("Weekly Sync"), 800, 600, 0}));
        // A pid that owns no windows gives an empty list and not a missing one, because the server
        // did answer.
        QVERIFY(windowsOf(source, zoom.pid() + 100000)->isEmpty());

        // No text follows the name, so the meeting window loses its title but stays in the list.
        QVERIFY(zoom.send(QStringLiteral("title meeting")));
        QVERIFY(zoom.send(QStringLiteral("close share")));
        // Closing the share window leaves three: the script window, then the 64x64 one and the
        // meeting window, both now untitled. The change reaches the list with a delay, hence the
        // retries.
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
        // post() leaves the answer for later, so lists can be asked for while windows are
        // appearing and vanishing. With send() the churn would be over before the first list.
        zoom.post(QStringLiteral("churn 400"));
        int lists = 0;
        while (!zoom.hasAnswer()) {
            const std::optional<QVector<ZoomWindowSnapshot>> windows = windowsOf(source, zoom.pid());
            // A window that vanishes between the stacking list and the questions about it brings
            // an X error. That may cost this one window, not the list and not the connection.
            QVERIFY(windows.has_value());
            // The meeting window stays open throughout, so a list without it would look like the
            // end of a meeting.
            QVERIFY2(titles(*windows).contains(QStringLiteral("Weekly Sync")), qPrintable(ZoomMeetingEvidence::describe(*windows)));
            ++lists;
        }
        QCOMPARE(zoom.answer(), QStringLiteral("ok"));
        // Guards against a churn that finished before a single list was taken, which would leave
        // the checks in the loop unused.
        QVERIFY(lists > 0);
        QTRY_COMPARE_WITH_TIMEOUT(titles(*windowsOf(source, zoom.pid())), QStringList{QStringLiteral("Weekly Sync")}, 10'000);
    }

    void anXServerThatGoesAway()
    {
        KELVRA_REQUIRE_DISPLAY();
        // The log lines are counted exactly at the end, so the test needs a log that holds nothing
        // from elsewhere.
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        PrivateXServer server;
        QVERIFY(server.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fake finds the private server through its environment, while the source below is
        // given the same display in its constructor.
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        FakeZoom zoom(environment);
        QVERIFY(zoom.start());
        QVERIFY(zoom.send(QStringLiteral("window meeting 800 600 Weekly Sync")));

        X11ZoomWindows source(server.display());
        QCOMPARE(titles(*windowsOf(source, zoom.pid())), QStringList{QStringLiteral("Weekly Sync")}); // no window manager: the root's children
        server.stop();
        // The first question still holds the old connection and finds it broken; the second has
        // none and fails to connect. Both belong to one outage, so together they may log one line.
        QVERIFY(!windowsOf(source, zoom.pid()));
        QVERIFY(!windowsOf(source, zoom.pid()));

        // The source keeps its display name, so the new server has to come back under the same
        // number to be found again.
        QVERIFY(server.start(server.number()));
        const std::optional<QVector<ZoomWindowSnapshot>> again = windowsOf(source, zoom.pid());
        // The new server knows nothing of the old window: a list is there again, but it is empty.
        QVERIFY(again && again->isEmpty());
        server.stop();

        // The log is read back from disk, so lines still pending have to be written first.
        KelvraLogger::flush();
        QFile log(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        QCOMPARE(lines.count(QStringLiteral("[detection] Window list unavailable: ")), 1);
        // The first connection at the start leaves no such line, since the return is logged only
        // after an outage. The last stop() adds none either, because nothing is asked after it.
        QCOMPARE(lines.count(QStringLiteral("[detection] Window list available display=") + QString::fromLatin1(server.display())), 1);
    }
};

// A core application without a GUI is enough, since the windows are opened by the fake and read
// through the source's own X connection.
QTEST_GUILESS_MAIN(DetectionBackendsTest)
#include "test_detection_backends.moc"
