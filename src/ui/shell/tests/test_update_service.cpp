#include "app/app_state.h"
#include "ui/shell/update_service.h"

#include <QCoreApplication>
#include <QTest>

#include <coroutine>
#include <vector>

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

// A clock the test steps by hand: every sleep waits for the next tick().
class ManualClock {
public:
    struct Wait {
        ManualClock* clock;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> sleeper) { clock->m_sleepers.push_back(sleeper); }
        void await_resume() const noexcept {}
    };

    UpdateService::Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration) -> QCoro::Task<> {
            requested.push_back(duration);
            co_await Wait{this};
        };
    }

    void tick()
    {
        for (std::coroutine_handle<> sleeper : std::exchange(m_sleepers, {})) {
            sleeper.resume();
        }
    }

    int sleeping() const { return static_cast<int>(m_sleepers.size()); }

    std::vector<std::chrono::milliseconds> requested;

private:
    std::vector<std::coroutine_handle<>> m_sleepers;
};

// The update framework's side: it offers downloaded updates and installs at once when not asked
// to wait.
class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(int* startedCount) : m_startedCount(startedCount) {}
    void start(PostponeQuestion question) override
    {
        ++*m_startedCount;
        m_question = std::move(question);
    }
    // Returns whether the relaunch was postponed.
    bool offerUpdate(InstallAction install)
    {
        const bool postponed = m_question(install);
        if (!postponed) install();
        return postponed;
    }

private:
    int* m_startedCount;
    PostponeQuestion m_question;
};

struct Harness {
    ManualClock clock;
    int started = 0;
    FakeUpdater* updater = nullptr;
    std::unique_ptr<UpdateService> service;

    Harness()
    {
        auto fake = std::make_unique<FakeUpdater>(&started);
        updater = fake.get();
        service = std::make_unique<UpdateService>(std::move(fake), clock.sleep());
    }
};

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anUpdateWhileIdleInstallsAtOnce()
    {
        Harness harness;
        QCOMPARE(harness.started, 1); // the controller starts with the service
        int installs = 0;
        // No busy question set yet, then one that says idle.
        QVERIFY(!harness.updater->offerUpdate([&] { ++installs; }));
        harness.service->setIsBusy([] { return false; });
        QVERIFY(!harness.updater->offerUpdate([&] { ++installs; }));
        QCOMPARE(installs, 2);
        QVERIFY(!harness.service->hasDeferredRelaunch());
        QCOMPARE(harness.clock.sleeping(), 0);
    }

    // The whole road of a meeting: the update waits through the recording and its post-call job,
    // and through a second recording started before the first job ended; it installs at the first
    // 2-second check after everything is done, and only once.
    void anUpdateDuringAMeetingWaitsForItsNote()
    {
        Harness harness;
        AppState appState;
        harness.service->setIsBusy([&appState] { return appState.isBusyForUpdate(); });
        appState.setState(RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("Sync"), RecordingScope::systemAudio));

        int installs = 0;
        QVERIFY(harness.updater->offerUpdate([&] { ++installs; }));
        QVERIFY(harness.service->hasDeferredRelaunch());

        harness.clock.tick(); // still recording
        appState.setState(RecordingState::processing(QStringLiteral("Finalizing recording...")));
        appState.setBackgroundProcessingCount(1);
        harness.clock.tick(); // the first job runs
        appState.setState(RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("Next"), RecordingScope::systemAudio));
        harness.clock.tick(); // a second recording beside the first job
        appState.setState(RecordingState::processing(QStringLiteral("Finalizing recording...")));
        appState.setBackgroundProcessingCount(2);
        harness.clock.tick();
        appState.setBackgroundProcessingCount(1);
        harness.clock.tick(); // one job still running
        QCOMPARE(installs, 0);

        appState.setBackgroundProcessingCount(0);
        appState.setState(RecordingState::done());
        harness.clock.tick();
        QCOMPARE(installs, 1);
        QVERIFY(!harness.service->hasDeferredRelaunch());
        QCOMPARE(harness.clock.sleeping(), 0);
        harness.clock.tick();
        QCOMPARE(installs, 1);

        QVERIFY(!harness.clock.requested.empty());
        for (auto duration : harness.clock.requested) {
            QCOMPARE(duration, 2000ms);
        }
    }

    // A second offer replaces the first: only the newest install action runs, once, and the
    // earlier waiting loop ends without doing anything.
    void aNewerOfferCancelsTheEarlierWait()
    {
        Harness harness;
        bool busy = true;
        harness.service->setIsBusy([&busy] { return busy; });
        int first = 0;
        int second = 0;
        QVERIFY(harness.updater->offerUpdate([&] { ++first; }));
        harness.clock.tick();
        QVERIFY(harness.updater->offerUpdate([&] { ++second; }));
        QCOMPARE(harness.clock.sleeping(), 2);

        busy = false;
        harness.clock.tick();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QCOMPARE(harness.clock.sleeping(), 0);
    }

    // The loop holds the service weakly: once the service is gone nothing is installed.
    void theWaitEndsWithTheService()
    {
        Harness harness;
        harness.service->setIsBusy([] { return true; });
        int installs = 0;
        QVERIFY(harness.updater->offerUpdate([&] { ++installs; }));
        harness.clock.tick();
        harness.service.reset();
        harness.clock.tick();
        QCOMPARE(installs, 0);
        QCOMPARE(harness.clock.sleeping(), 0);
    }

    void currentVersionComesFromTheBuild()
    {
        const QString before = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
        QCOMPARE(UpdateService::currentVersion(), QStringLiteral("1.4.2"));
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(UpdateService::currentVersion(), QStringLiteral("0.0.0"));
        QCoreApplication::setApplicationVersion(before);
    }

    // With the real timer and the Linux updater nothing is ever offered; a postponed install
    // still happens 2 s after the program went idle.
    void theRealTimerInstallsAboutTwoSecondsAfterIdle()
    {
        UpdateService service;
        bool busy = true;
        service.setIsBusy([&busy] { return busy; });
        int installs = 0;
        QVERIFY(service.shouldPostponeRelaunch([&] { ++installs; }));
        busy = false;
        QElapsedTimer elapsed;
        elapsed.start();
        QTRY_COMPARE_WITH_TIMEOUT(installs, 1, 10'000);
        QVERIFY2(elapsed.elapsed() >= 1900, qPrintable(QString::number(elapsed.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
