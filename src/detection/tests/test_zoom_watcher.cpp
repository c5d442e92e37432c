// The watcher's decisions against stand-in processes, windows and audio server, with polls driven
// by hand and a clock of the test's own.
#include "detection/zoom_watcher.h"

#include "audio/capture/audio_server_error.h"
#include "base/logger.h"
#include "temp_home.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

const ZoomClient zoomClient{{ZoomProcess{4242, 4242}}};

struct FakeProcesses final : ZoomProcessSource {
    std::optional<ZoomClient> client = zoomClient;
    int scans = 0;
    std::optional<ZoomClient> findZoomClient() override
    {
        ++scans;
        return client;
    }
    bool isRunning(const ZoomClient& zoom) override { return client && client->mainPid() == zoom.mainPid(); }
};

struct FakeWindows final : ZoomWindowSource {
    std::optional<QVector<ZoomWindowSnapshot>> shown;
    std::optional<QVector<ZoomWindowSnapshot>> windows(const ZoomClient&) override { return shown; }
};

// Answers at once, or, while `hold` is set, when release() is called.
class FakeAudio final : public QObject, public AudioStreamSource {
    Q_OBJECT
public:
    Result<AudioStreamOwners> answer = AudioStreamOwners{};
    bool hold = false;
    int questions = 0;

    QCoro::Task<Result<AudioStreamOwners>> streamOwners() override
    {
        ++questions;
        if (hold) {
            co_await qCoro(this, &FakeAudio::released);
        }
        co_return Result<AudioStreamOwners>(answer); // a copy: co_return moves from what it is given
    }
    // The held answers arrive from the event loop, as the audio server's do.
    void release()
    {
        Q_EMIT released();
        QCoreApplication::processEvents();
    }

Q_SIGNALS:
    void released();
};

const QVector<ZoomWindowSnapshot> meetingWindows{{QStringLiteral("Weekly Sync"), 1440, 900, 0}, {QString(), 64, 64, 0}};
const QVector<ZoomWindowSnapshot> homeWindows{{QStringLiteral("Zoom Workplace"), 1200, 800, 0}};

const AudioStreamOwners zoomInACall{{{QStringLiteral("zoom"), QStringLiteral("ZOOM VoiceEngine"), 4242}},
                                    {{QStringLiteral("zoom"), QStringLiteral("ZOOM VoiceEngine"), 4242}}};

QString readLog(const testing::TempHome& home)
{
    KelvraLogger::flush();
    QFile file(home.kelvraHome() + QStringLiteral("/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class ZoomWatcherTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeProcesses> m_processes;
    std::shared_ptr<FakeWindows> m_windows;
    std::shared_ptr<FakeAudio> m_audio;
    std::chrono::steady_clock::time_point m_now;
    std::unique_ptr<ZoomWatcher> m_watcher;
    QVector<std::pair<ApplicationIdentity, QString>> m_starts;
    int m_ends = 0;

    void poll(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            m_watcher->checkForMeeting();
        }
    }

private Q_SLOTS:
    void init()
    {
        m_processes = std::make_shared<FakeProcesses>();
        m_windows = std::make_shared<FakeWindows>();
        m_audio = std::make_shared<FakeAudio>();
        m_now = std::chrono::steady_clock::time_point{} + 1000h;
        ZoomWatcher::Timing timing;
        // The polls are made by the tests.
        timing.pollInterval = 1h;
        timing.launchScanInterval = 1h;
        timing.now = [this] { return m_now; };
        m_watcher = std::make_unique<ZoomWatcher>(ZoomWatcher::Sources{m_processes, m_windows, m_audio}, timing);
        m_starts.clear();
        m_ends = 0;
        m_watcher->setCallbacks(
            [this](SystemAudioSource source, QString title) {
                QVERIFY(source.application() != nullptr);
                m_starts.append({*source.application(), title});
            },
            [this] { ++m_ends; });
    }

    void meetingStartsAfterTwoPollsAndEndsAfterFive()
    {
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        m_windows->shown = meetingWindows;
        m_watcher->startWatching(); // finds Zoom and polls at once
        QVERIFY(m_watcher->isPolling());
        QVERIFY(m_starts.isEmpty());
        poll();
        QCOMPARE(m_starts.size(), 1);
        QCOMPARE(m_starts.first().first, zoomClient.application());
        QCOMPARE(m_starts.first().second, QStringLiteral("Weekly Sync"));
        QCOMPARE(m_audio->questions, 1); // the capture target only: the windows were evidence enough

        poll(3); // still in the meeting: no second start
        m_windows->shown = homeWindows;
        poll(4);
        QCOMPARE(m_ends, 0);
        poll();
        QCOMPARE(m_ends, 1);
        poll(3);
        QCOMPARE(m_starts.size(), 1);
        QCOMPARE(m_ends, 1);

        const QString log = readLog(home);
        QCOMPARE(log.count(QStringLiteral("[detection] meetingEvidence=true windows=Weekly Sync [1440x900 l0], (untitled) [64x64 l0]\n")), 1);
        QCOMPARE(log.count(QStringLiteral("[detection] meetingEvidence=false windows=Zoom Workplace [1200x800 l0] audio=none\n")), 1);
        QVERIFY(log.contains(QStringLiteral("[detection] Zoom client running pid=4242\n")));
        QVERIFY(log.contains(QStringLiteral("[detection] Meeting started title=Weekly Sync pid=4242 evidence=windows\n")));
    }

    void refusedStartIsAskedAgainAfterTheBackOff()
    {
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        m_windows->shown = meetingWindows;
        m_watcher->startWatching();
        poll();
        QCOMPARE(m_starts.size(), 1);
        m_watcher->recordingStartFailed();
        QVERIFY(!m_watcher->stabilizer().isInMeeting);

        poll(2); // confirmed within the back-off: swallowed
        QCOMPARE(m_starts.size(), 1);
        m_now += 2s;
        poll();
        QCOMPARE(m_starts.size(), 1); // two fresh confirmations are needed
        poll();
        QCOMPARE(m_starts.size(), 2);
        // Refused again (a manual recording goes on): asked again, and logged once.
        m_watcher->recordingStartFailed();
        m_now += 2s;
        poll(2);
        QCOMPARE(m_starts.size(), 3);
        const QString log = readLog(home);
        QCOMPARE(log.count(QStringLiteral("[detection] Meeting started title=Weekly Sync")), 1);
        QCOMPARE(log.count(QStringLiteral("[detection] Recording did not start; asking again after 2000 ms")), 1);

        // The refused starts are never ended; the one delivered is.
        m_windows->shown = homeWindows;
        poll(5);
        QCOMPARE(m_ends, 1);
    }

    void zoomQuittingEndsTheMeetingOnceAndALaunchIsSeenAgain()
    {
        m_windows->shown = meetingWindows;
        m_watcher->startWatching();
        poll();
        QCOMPARE(m_starts.size(), 1);

        m_processes->client.reset(); // dies between two polls
        poll();
        QCOMPARE(m_ends, 1);
        QVERIFY(!m_watcher->isPolling());
        m_watcher->scanForZoom();
        poll();
        QCOMPARE(m_ends, 1);

        m_processes->client = ZoomClient{{ZoomProcess{5000, 5000}}};
        m_watcher->scanForZoom();
        QVERIFY(m_watcher->isPolling());
        poll();
        QCOMPARE(m_starts.size(), 2);
        QCOMPARE(m_starts.last().first.processId, std::optional<qint64>(5000));
    }

    void aSecondStartWatchingDoesNothing()
    {
        m_watcher->startWatching();
        m_watcher->startWatching();
        QCOMPARE(m_processes->scans, 1);
        QCOMPARE(m_watcher->findChildren<QTimer*>().size(), 2); // the launch scan and the poll
    }

    void audioIsTheEvidenceWhenTheWindowsSayNothing()
    {
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        m_windows->shown.reset(); // no window list, as under Wayland
        m_audio->answer = AudioStreamOwners{zoomInACall.playback, {}};
        m_watcher->startWatching();
        poll(2);
        QVERIFY(m_starts.isEmpty()); // playing alone is no call

        m_audio->answer = zoomInACall;
        poll(2);
        QCOMPARE(m_starts.size(), 1);
        QCOMPARE(m_starts.first().second, QStringLiteral("Zoom Meeting"));

        m_windows->shown = homeWindows; // the windows say nothing; the call goes on
        poll(6);
        QCOMPARE(m_ends, 0);
        m_audio->answer = AudioStreamOwners{};
        poll(5);
        QCOMPARE(m_ends, 1);

        const QString log = readLog(home);
        QVERIFY(log.contains(QStringLiteral("[detection] meetingEvidence=false windows=(no window list) audio=playback\n")));
        QVERIFY(log.contains(QStringLiteral("[detection] meetingEvidence=true windows=(no window list) audio=playback+recording\n")));
        QVERIFY(log.contains(QStringLiteral("[detection] Meeting started title=Zoom Meeting pid=4242 evidence=audio\n")));
    }

    void anUnansweredCaptureTargetIsRetriedAfterTheBackOff()
    {
        testing::TempHome home;
        QDir().mkpath(home.kelvraHome());
        m_windows->shown = meetingWindows;
        m_audio->answer = AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("Connection refused"));
        m_watcher->startWatching();
        poll();
        QVERIFY(m_starts.isEmpty());
        QVERIFY(readLog(home).contains(QStringLiteral("[detection] Could not resolve Zoom capture target; will retry: ")));

        m_audio->answer = zoomInACall;
        poll(2);
        QVERIFY(m_starts.isEmpty());
        m_now += 2s;
        poll(2);
        QCOMPARE(m_starts.size(), 1);
    }

    void aStartIsNotRaisedOnceItsMeetingHasGone()
    {
        m_windows->shown = meetingWindows;
        m_audio->answer = zoomInACall;
        m_audio->hold = true;
        m_watcher->startWatching();
        poll(); // confirmed; the capture target is being asked for
        m_audio->hold = false;
        // The meeting ends and a new one is confirmed before the first answer came.
        m_windows->shown = homeWindows;
        m_audio->answer = AudioStreamOwners{};
        poll(5);
        m_windows->shown = meetingWindows;
        m_audio->answer = zoomInACall;
        poll(2);
        QCOMPARE(m_starts.size(), 1);
        m_audio->release();
        QCOMPARE(m_starts.size(), 1);

        // Zoom dies while the capture target is asked for: no start at all.
        m_watcher->recordingStartFailed();
        m_now += 2s;
        m_audio->hold = true;
        poll(2);
        m_processes->client.reset();
        m_audio->answer = AudioStreamOwners{};
        m_audio->release();
        QCOMPARE(m_starts.size(), 1);
        QVERIFY(!m_watcher->hasDeliveredStart());
    }
};

QTEST_GUILESS_MAIN(ZoomWatcherTest)
#include "test_zoom_watcher.moc"
