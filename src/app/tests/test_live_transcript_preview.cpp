/*
 * Checks how a live transcript preview turns updates into rebuilt turns while it follows one
 * recording at a time. Rebuilds run on a thread pool with a builder that counts its runs and
 * blocks on a semaphore, so a test can act while one is in flight. The usual order is follow,
 * update, wait for the run count to rise, change something, then release passes and watch the
 * signal spies.
 */
#include "app/live_transcript_preview.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>

using namespace kelvra;

namespace {

// Builds the real turns, but each rebuild waits until the test lets one through.
struct HeldBuilder {
    // Starts with no permits. It is a shared pointer because the lambda handed to the preview
    // keeps its own reference and must still find the semaphore after the fixture's HeldBuilder is
    // replaced.
    std::shared_ptr<QSemaphore> passes = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic_int> runs = std::make_shared<std::atomic_int>(0);

    LiveTranscriptPreview::TurnBuilder builder() const
    {
        return [passes = passes, runs = runs](const QVector<TranscriptSegment>& mic, const QVector<TranscriptSegment>& system) {
            // Counted before blocking, so the number includes a rebuild that is still waiting for
            // its pass.
            runs->fetch_add(1);
            passes->acquire();
            return LiveTranscriptPreview::buildTurns(mic, system);
        };
    }
};

QVector<TranscriptSegment> said(Speaker speaker, const QString& text, double start)
{
    return {{speaker, text, start, start + 1.5, std::nullopt, std::nullopt, false}};
}

QVector<TranscriptTurn> lastTurns(const QSignalSpy& spy) { return spy.last().at(0).value<QVector<TranscriptTurn>>(); }

} // namespace

class LiveTranscriptPreviewTest : public QObject {
    Q_OBJECT

    QThreadPool m_pool;
    HeldBuilder m_held;

private Q_SLOTS:
    // A new semaphore and counter for each test; with the old ones, the 100 passes released in
    // cleanup would let the next test's rebuilds run straight through.
    void init() { m_held = HeldBuilder(); }
    void cleanup()
    {
        m_held.passes->release(100); // nothing may stay blocked on the pool
        m_pool.waitForDone();
    }

    // Updates arriving while a rebuild runs cost one more rebuild, of the newest lists; the
    // overtaken rebuild never reaches the screen.
    void aBurstFoldsIntoOneMoreRebuildOfTheNewestLists()
    {
        LiveTranscriptPreview preview(m_pool, m_held.builder());
        preview.follow(QStringLiteral("a"));
        QSignalSpy turns(&preview, &LiveTranscriptPreview::turnsChanged);
        QSignalSpy applied(&preview, &LiveTranscriptPreview::rebuildApplied);

        QVERIFY(preview.update(QStringLiteral("a"), said(Speaker::you, QStringLiteral("first"), 0), std::nullopt));
        // The first rebuild must already be running with its own list before the burst begins, or
        // the updates could fold into it and the run count would differ.
        QTRY_COMPARE(m_held.runs->load(), 1);
        for (int i = 1; i <= 10; ++i) {
            QVERIFY(preview.update(QStringLiteral("a"), said(Speaker::you, QStringLiteral("take %1").arg(i), 0), said(Speaker::other, QStringLiteral("reply"), 2)));
        }
        // One pass for the overtaken rebuild of "first" and one for "take 10": eleven updates, two
        // runs, one applied result.
        m_held.passes->release(2);
        QTRY_COMPARE(applied.size(), 1);
        QCOMPARE(applied.first().at(0).toInt(), preview.revision());
        QCOMPARE(turns.size(), 1);
        QCOMPARE(lastTurns(turns),
                 LiveTranscriptPreview::buildTurns(said(Speaker::you, QStringLiteral("take 10"), 0), said(Speaker::other, QStringLiteral("reply"), 2)));
        QCOMPARE(lastTurns(turns).first().text, QStringLiteral("take 10"));
        // Leaves time for an unwanted third run to start; it would be counted even with no pass
        // left.
        QTest::qWait(50);
        QCOMPARE(m_held.runs->load(), 2);
    }

    // A newer recording takes the screen at once: the old one's running rebuild and its later
    // updates are dropped; releasing keeps what is shown but follows nothing.
    void followingANewerRecordingDropsTheOlderOne()
    {
        LiveTranscriptPreview preview(m_pool, m_held.builder());
        preview.follow(QStringLiteral("a"));
        QVERIFY(preview.update(QStringLiteral("a"), said(Speaker::you, QStringLiteral("old words"), 0), std::nullopt));
        // Arrives before the held rebuild can finish, so it is pending work that the switch to "b"
        // must discard too: the run count is still 1 further down.
        QVERIFY(preview.updateSpeakers(QStringLiteral("a"), {{QStringLiteral("S1"), 0, 3}}, said(Speaker::other, QStringLiteral("old reply"), 1)));
        QTRY_COMPARE(m_held.runs->load(), 1);

        QSignalSpy turns(&preview, &LiveTranscriptPreview::turnsChanged);
        QSignalSpy applied(&preview, &LiveTranscriptPreview::rebuildApplied);
        preview.follow(QStringLiteral("b"));
        QCOMPARE(turns.size(), 1);
        QVERIFY(lastTurns(turns).isEmpty());
        QVERIFY(preview.micSegments().isEmpty() && preview.systemSegments().isEmpty() && preview.speakerIntervals().isEmpty());
        QVERIFY(!preview.update(QStringLiteral("a"), said(Speaker::you, QStringLiteral("late"), 5), std::nullopt));
        QVERIFY(!preview.updateSpeakers(QStringLiteral("a"), {{QStringLiteral("S2"), 0, 9}}, {}));
        QVERIFY(preview.micSegments().isEmpty() && preview.speakerIntervals().isEmpty());
        // Lets the old rebuild finish after the switch; its result must raise no signal.
        m_held.passes->release(1);
        QTest::qWait(50);
        QCOMPARE(applied.size(), 0);
        QCOMPARE(turns.size(), 1);
        QCOMPARE(m_held.runs->load(), 1);

        QVERIFY(preview.update(QStringLiteral("b"), said(Speaker::you, QStringLiteral("new words"), 0), std::nullopt));
        m_held.passes->release(1);
        QTRY_COMPARE(applied.size(), 1);
        QCOMPARE(lastTurns(turns).first().text, QStringLiteral("new words"));

        QVERIFY(!preview.release(QStringLiteral("a")));
        QVERIFY(preview.release(QStringLiteral("b")));
        QVERIFY(!preview.sessionID());
        QCOMPARE(preview.micSegments().size(), 1); // still on screen
        QVERIFY(!preview.update(QStringLiteral("b"), said(Speaker::you, QStringLiteral("after the end"), 3), std::nullopt));
    }
};

QTEST_GUILESS_MAIN(LiveTranscriptPreviewTest)
#include "test_live_transcript_preview.moc"
