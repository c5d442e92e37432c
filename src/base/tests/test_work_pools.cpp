#include "base/work_pools.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>

using namespace kelvra;

class WorkPoolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With every thread of one pool taken by long work, work on the other still runs at once:
    // a live recognition pass never queues behind preview rebuilds or spooler writes, nor they
    // behind passes.
    void eachKindRunsWhileTheOtherIsFull_data()
    {
        QTest::addColumn<bool>("inferenceFull");
        QTest::newRow("inference full") << true;
        QTest::newRow("live updates full") << false;
    }

    void eachKindRunsWhileTheOtherIsFull()
    {
        QFETCH(bool, inferenceFull);
        QThreadPool& full = inferenceFull ? WorkPools::inference() : WorkPools::liveUpdates();
        QThreadPool& other = inferenceFull ? WorkPools::liveUpdates() : WorkPools::inference();
        QVERIFY(&full != &other);

        QSemaphore release;
        const int threads = full.maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            full.start([&release] { release.acquire(); });
        }
        QTRY_COMPARE(full.activeThreadCount(), threads);
        std::atomic_bool queuedBehind = false;
        full.start([&queuedBehind] { queuedBehind = true; });

        std::atomic_bool ran = false;
        other.start([&ran] { ran = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 5000);
        QVERIFY(!queuedBehind.load()); // the full pool is bounded: more work waits its turn

        release.release(threads);
        QVERIFY(full.waitForDone(5000));
        QVERIFY(queuedBehind.load());
    }

    // Both live channels can run a pass at once.
    void inferenceRunsAtLeastTwoPasses() { QVERIFY(WorkPools::inference().maxThreadCount() >= 2); }
};

QTEST_GUILESS_MAIN(WorkPoolsTest)
#include "test_work_pools.moc"
