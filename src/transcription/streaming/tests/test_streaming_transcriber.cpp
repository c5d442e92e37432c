/*
 * Drives StreamingTranscriber with synthetic audio and a scripted engine, and checks when passes
 * start, what they publish and what becomes confirmed. Time is simulated: it follows from the
 * number of samples fed, so the results do not depend on the speed of the machine. Passes run on
 * the Qt event loop, which is why events are processed after each chunk. The engine can hold its
 * answers, which lets a test append audio, ask for a flush or cancel while a pass is running.
 * Published lists are collected by a recorder and compared afterwards.
 */
#include "transcription/streaming/audio_level.h"
#include "transcription/streaming/streaming_transcriber.h"
#include "transcription/streaming/transcript_text_repair.h"

#include "base/logger.h"
#include "base/paths.h"
#include "scripted_speech_engine.h"
#include "speech_script.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <cmath>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

// Sample counts in the checks follow from this rate: 20000 samples are 1.25 s, 64000 are 4 s and
// 80000 are 5 s.
constexpr int sampleRate = 16000;

// A sine has a root mean square of its amplitude divided by the square root of 2, so the default
// of 0.1 gives about 0.07. That level decides whether a window is passed to the engine.
std::vector<float> tone(double seconds, float amplitude = 0.1f)
{
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * sampleRate)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / sampleRate));
    }
    return samples;
}

std::vector<float> silence(double seconds)
{
    return std::vector<float>(static_cast<std::size_t>(std::llround(seconds * sampleRate)), 0.0f);
}

// Feeds audio in chunks the way the pipeline delivers it and lets queued work run after each.
class Feeder {
public:
    // Holds a reference, so the transcriber must outlive the feeder. The start time is the session
    // time of the first sample, not of the end of the first chunk.
    Feeder(StreamingTranscriber& transcriber, double startTime) : m_transcriber(transcriber), m_start(startTime) {}

    void feed(const std::vector<float>& samples, double chunkSeconds = 0.1)
    {
        const auto chunk = static_cast<std::size_t>(std::llround(chunkSeconds * sampleRate));
        for (std::size_t offset = 0; offset < samples.size(); offset += chunk) {
            // The last chunk may be shorter: 1.25 s in steps of 0.1 s gives twelve full chunks and
            // one of 0.05 s.
            const std::size_t count = std::min(chunk, samples.size() - offset);
            // Counted before the call because appendAudio() takes the time at the end of the
            // chunk. With a start of 2.9, the first 0.1 s is passed with time 3.0.
            m_fed += static_cast<std::int64_t>(count);
            m_transcriber.appendAudio(std::span<const float>(samples).subspan(offset, count), now());
            // A pass that became due runs here, before the next chunk arrives. Without this,
            // several chunks would pile up and passes would see longer windows than the tests
            // expect.
            QCoreApplication::processEvents();
        }
    }

    // Dividing a whole sample count avoids the rounding error that adding up chunk lengths would
    // build over a long run.
    double now() const { return m_start + static_cast<double>(m_fed) / sampleRate; }

private:
    StreamingTranscriber& m_transcriber;
    double m_start;
    std::int64_t m_fed = 0;
};

// Runs a task to its end on the event loop while `step` runs between event batches.
template <typename T>
void runUntilDone(QCoro::Task<T>&& task, const std::function<void()>& step = {})
{
    bool done = false;
    // The generic parameter list accepts both tasks with a result and tasks without one.
    task.then([&done](auto&&...) { done = true; });
    // The limit turns a task that hangs into a failed check instead of a test run that does not
    // end.
    for (int i = 0; i < 10000 && !done; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The step lets a caller release held passes while the task waits for them; otherwise the
        // two could wait for each other.
        if (step) {
            step();
        }
    }
    // A failure here returns from this helper only. The calling test carries on with its next
    // statement, although the failure is recorded.
    QVERIFY2(done, "the task did not finish");
}

// Flattens segments into bare words, so transcripts can be compared without regard to where
// segments were cut, to case or to punctuation.
QStringList normalizedTokens(const QVector<TranscriptSegment>& segments)
{
    QStringList tokens;
    for (const auto& segment : segments) {
        for (const QString& word : whitespaceWords(segment.text)) {
            tokens.append(normalizedWord(word));
        }
    }
    return tokens;
}

QVector<TranscriptSegment> confirmedPart(const QVector<TranscriptSegment>& published)
{
    QVector<TranscriptSegment> confirmed;
    for (const auto& segment : published) {
        if (!segment.isProvisional) {
            confirmed.append(segment);
        }
    }
    return confirmed;
}

// Tells whether `part` appears in `whole` in the same order, with other segments allowed in
// between: A, C is found in A, B, C but C, A is not. An empty `part` is always found.
bool isSubsequence(const QVector<TranscriptSegment>& part, const QVector<TranscriptSegment>& whole)
{
    qsizetype j = 0;
    for (const auto& segment : part) {
        while (j < whole.size() && !(whole[j] == segment)) {
            ++j;
        }
        if (j == whole.size()) {
            return false;
        }
        // Stepping past the match keeps one segment of `whole` from standing in for two equal ones
        // in `part`.
        ++j;
    }
    return true;
}

struct Recorder {
    QVector<QVector<TranscriptSegment>> published;
    StreamingTranscriber::SegmentsCallback callback()
    {
        // The lambda keeps a pointer to the recorder, so the recorder must stay in place and
        // outlive the transcriber. The tests declare it first, which means it is destroyed last.
        return [this](QVector<TranscriptSegment> segments) -> QCoro::Task<> {
            published.append(std::move(segments));
            co_return;
        };
    }
};

} // namespace

class StreamingTranscriberTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAfterInitialAudioAndPassesEveryHalfSecond()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        StreamingTranscriber transcriber(engine, Speaker::you);
        Feeder feeder(transcriber, 2.9);

        // The chunk ends at 3.0 and is 0.1 s long, so both stream and buffer start at 2.9.
        feeder.feed(tone(0.1));
        QCOMPARE(transcriber.streamStartTimestamp(), 2.9);
        QCOMPARE(transcriber.bufferStartTimestamp(), 2.9);

        // Steps of 0.05 s stop just short of the first pass: 1.2 s of audio is not enough, 1.25 s
        // is.
        feeder.feed(tone(1.1), 0.05); // 1.2 s in all
        QCOMPARE(engine->callCount(), 0);
        feeder.feed(tone(0.05), 0.05);
        QCOMPARE(engine->callCount(), 1);
        QCOMPARE(engine->sampleCounts().back(), std::size_t{20000});

        // This brings the stream to 1.7 s, 0.45 s after the first pass. The next 0.05 s completes
        // the half second and triggers the second one.
        feeder.feed(tone(0.45), 0.05);
        QCOMPARE(engine->callCount(), 1);
        feeder.feed(tone(0.05), 0.05);
        QCOMPARE(engine->callCount(), 2);

        // A first chunk that would start before the session clamps to 0.
        StreamingTranscriber early(engine, Speaker::you);
        // The chunk ends at 0.05 but lasts 0.1 s, so its start would be -0.05.
        early.appendAudio(tone(0.1), 0.05);
        QCOMPARE(early.streamStartTimestamp(), 0.0);
        early.appendAudio(std::vector<float>{}, 9.0); // empty chunks are ignored
        // The 1600 samples are those of the first chunk; the empty one adds nothing despite its
        // much later time.
        QCOMPARE(early.bufferedSampleCount(), std::size_t{1600});
    }

    void segmentsAreStampedAndPlacedOnTheSessionTimeline()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>&, int) {
            // The engine gives times relative to the window it was handed. As the stream starts at
            // 10.0, 0.25 has to come out as 10.25, for the segment and its words alike.
            TranscriptSegment segment = engineSegment(QStringLiteral("hello hello there there"), 0.25, 0.75,
                                                      QVector<TranscriptWord>{{QStringLiteral("hello"), 0.25, 0.5}});
            segment.speakerLabel = QStringLiteral("stray");
            return QVector<TranscriptSegment>{segment, engineSegment(QStringLiteral("ok"), 0.8, 1.2, QVector<TranscriptWord>{{QStringLiteral("ok"), 0.8, 1.2}})};
        });
        Recorder recorder;
        StreamingTranscriber transcriber(engine, Speaker::other, {}, recorder.callback());
        Feeder feeder(transcriber, 10.0);
        feeder.feed(tone(1.25));

        // Fed in steps of 0.1 s, the audio reaches 1.25 s only with the last short chunk, so
        // exactly one pass has run.
        QCOMPARE(recorder.published.size(), 1);
        const auto& segments = recorder.published.first();
        QCOMPARE(segments.size(), 2);
        // Single-word runs are not collapsed, so the text is unchanged and the word list attached
        // to it stays valid.
        QCOMPARE(segments[0].text, QStringLiteral("hello hello there there"));
        QCOMPARE(segments[0].startTime, 10.25);
        QCOMPARE(segments[0].speaker, Speaker::other);
        // The label has to be cleared by the transcriber itself: this is the system channel, where
        // deduplication would let it through.
        QVERIFY(!segments[0].speakerLabel);
        QCOMPARE(*segments[0].words, (QVector<TranscriptWord>{{QStringLiteral("hello"), 10.25, 10.5}}));
        QVERIFY(segments[0].isProvisional); // 1.25 s of audio: nothing is 2.5 s old yet
        QCOMPARE(segments[1].startTime, 10.8);
        QCOMPARE(*segments[1].words, (QVector<TranscriptWord>{{QStringLiteral("ok"), 10.8, 11.2}}));
    }

    void trimmingTheWindowCommitsWhatFellOut()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>&, int call) {
            if (call == 0) {
                // By proportion the three tokens end at 1.0, 1.2 and 1.4. That puts the end of
                // "alpha" exactly where the window will start after 6 s of audio.
                return QVector<TranscriptSegment>{engineSegment(QStringLiteral("alpha beta gamma"), 0.8, 1.4)};
            }
            // The second pass (held) saw the window from 0 s, later ones the window from 1 s; the
            // engine now hears only the end of the phrase.
            const double windowStart = call == 1 ? 0.0 : 1.0;
            // Subtracting the window start keeps the phrase at 1.0 to 1.4 on the session timeline,
            // whichever window the pass was given.
            return QVector<TranscriptSegment>{engineSegment(QStringLiteral("beta gamma"), 1.0 - windowStart, 1.4 - windowStart)};
        });
        Recorder recorder;
        StreamingTranscriber transcriber(engine, Speaker::you, {}, recorder.callback());
        Feeder feeder(transcriber, 0.0);
        feeder.feed(tone(1.25));
        QCOMPARE(recorder.published.size(), 1);
        QVERIFY(recorder.published.first().first().isProvisional);

        engine->setHoldCalls(true);
        feeder.feed(tone(4.75)); // 6 s in all; the pass started at 1.75 s is still running
        // The window holds at most 5 s, so after 6 s the first second is gone and the buffer
        // starts at 1.0. Trimming goes on while a pass is running, so the buffer does not grow
        // with a slow engine.
        QCOMPARE(transcriber.bufferedSampleCount(), std::size_t{80000});
        QCOMPARE(transcriber.bufferStartTimestamp(), 1.0);
        QCOMPARE(engine->callCount(), 2);

        // Holding is switched off before the release, so the pass that follows the held one can
        // complete without a further release.
        engine->setHoldCalls(false);
        engine->releaseAll();
        // Trimming committed "alpha" (split at the new window start) and left "beta gamma" provisional.
        const auto& afterHeldPass = recorder.published[1];
        // "alpha" can no longer be heard in later windows. Had it not been committed when the
        // window moved, the new answer "beta gamma" would have replaced the whole phrase and the
        // word would be lost.
        QCOMPARE(afterHeldPass.size(), 2);
        QCOMPARE(afterHeldPass[0].text, QStringLiteral("alpha"));
        QVERIFY(!afterHeldPass[0].isProvisional);
        QCOMPARE(afterHeldPass[0].startTime, 0.8);
        QCOMPARE(afterHeldPass[0].endTime, 1.0);
        QCOMPARE(afterHeldPass[1].text, QStringLiteral("beta gamma"));
        QVERIFY(afterHeldPass[1].isProvisional);
        QCOMPARE(engine->mostInFlight(), 1);
    }

    void requestsWhileAPassRunsFoldIntoOne()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>();
        StreamingTranscriber transcriber(engine, Speaker::you);
        Feeder feeder(transcriber, 0.0);
        engine->setHoldCalls(true);
        // The first pass starts at 1.25 s and stays held, while further passes fall due up to 4 s.
        // They must not start side by side, as two answers for overlapping windows could arrive in
        // the wrong order.
        feeder.feed(tone(4.0));
        QCOMPARE(engine->callCount(), 1);

        // visibleSegments() waits for the running pass.
        bool answered = false;
        // Answering at once would return a state that the running pass is about to replace.
        transcriber.visibleSegments().then([&answered](const QVector<TranscriptSegment>&) { answered = true; });
        QCoreApplication::processEvents();
        QVERIFY(!answered);

        engine->releaseAll();
        QCOMPARE(engine->callCount(), 2); // one more pass for everything that came meanwhile
        // 64000 samples are the full 4 s: the follow-up pass takes the buffer as it is when it
        // starts, not as it was when the pass was requested.
        QCOMPARE(engine->sampleCounts().back(), std::size_t{64000});
        engine->releaseAll();
        for (int i = 0; i < 10 && !answered; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(answered);
        // No audio came during the second pass, so it leaves no request behind and a third pass
        // would be needless work.
        QCOMPARE(engine->callCount(), 2);
        QCOMPARE(engine->mostInFlight(), 1);
    }

    void silentWindowsNeverReachTheEngine_data()
    {
        QTest::addColumn<bool>("byFlush");
        QTest::newRow("final pass confirms the provisional segments") << true;
        QTest::newRow("evicted provisional segments are published by a silent pass") << false;
    }

    void silentWindowsNeverReachTheEngine()
    {
        QFETCH(bool, byFlush);
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>&, int) {
            return QVector<TranscriptSegment>{engineSegment(QStringLiteral("hello there"), 0.2, 1.0)};
        });
        Recorder recorder;
        StreamingTranscriber::Timing timing;
        // By age alone nothing would be confirmed, so a confirmed segment at the end must come
        // from the flush or from the moving window.
        timing.confirmationLag = 100; // nothing is confirmed by age in this test
        StreamingTranscriber transcriber(engine, Speaker::you, timing, recorder.callback());
        Feeder feeder(transcriber, 0.0);

        feeder.feed(silence(2.0));
        QCOMPARE(engine->callCount(), 0);
        QCOMPARE(recorder.published.size(), 0);

        // A faint sentence, then silence until the window's level drops below the gate.
        StreamingTranscriber faint(engine, Speaker::you, timing, recorder.callback());
        Feeder faintFeeder(faint, 0.0);
        // The first window is tone throughout, with a level of about 0.0028, and reaches the
        // engine. Later windows contain the same tone diluted by silence.
        faintFeeder.feed(tone(1.25, 0.004f));
        faintFeeder.feed(silence(3.75));
        const int calls = engine->callCount();
        const qsizetype publications = recorder.published.size();
        // More than one call means that silence after speech does not stop the passes at once; the
        // gate looks at the level of the whole window.
        QVERIFY(calls > 1);
        QVERIFY(recorder.published.last().first().isProvisional);
        // Makes sure the test's premise holds: 1.25 s of tone in a 5 s window has a quarter of the
        // energy and so half the level, about 0.0014, which must lie below the gate.
        QVERIFY(rootMeanSquare(tone(1.25, 0.004f)) * std::sqrt(1.25 / 5.0) < speechGateLevel);

        if (byFlush) {
            runUntilDone(faint.flush());
        } else {
            // The window start passes the segment's end at 6 s; the next (silent) pass, at 6.3 s,
            // publishes the commit.
            faintFeeder.feed(silence(1.3));
        }
        // Both ways of confirming have to work without the engine, since the window is silent by
        // now.
        QCOMPARE(engine->callCount(), calls);
        // By proportion "hello" ends at 0.6 and "there" at 1.0. The window start passes these at
        // 5.6 s and 6.0 s, in different pass intervals, so each is published separately; a flush
        // confirms both at once.
        QCOMPARE(recorder.published.size(), publications + (byFlush ? 1 : 2));
        // Flushed whole, or committed in two steps as the window start passed through it.
        QCOMPARE(normalizedTokens(recorder.published.last()), (QStringList{"hello", "there"}));
        QVERIFY(confirmedPart(recorder.published.last()) == recorder.published.last());
    }

    void cancelStopsEverything()
    {
        auto engine = std::make_shared<ScriptedSpeechEngine>([](const std::vector<float>& samples, int) {
            // The window is shorter than its limit in this test, so "early" stays at the stream's
            // start, while "late" moves along with the end and is too recent to be confirmed.
            const double end = static_cast<double>(samples.size()) / sampleRate;
            return QVector<TranscriptSegment>{engineSegment(QStringLiteral("early"), 0.0, 0.5),
                                              engineSegment(QStringLiteral("late"), end - 0.5, end)};
        });
        Recorder recorder;
        StreamingTranscriber transcriber(engine, Speaker::you, {}, recorder.callback());
        Feeder feeder(transcriber, 0.0);
        // At 2.8 s the segment that ends at 0.5 is 2.3 s old, less than the lag of 2.5 s. At 3.3 s
        // it is 2.8 s old and gets confirmed.
        feeder.feed(tone(3.5)); // "early" is confirmed by the pass at 3.3 s
        const qsizetype publications = recorder.published.size();
        QVERIFY(publications > 0);

        engine->setHoldCalls(true);
        feeder.feed(tone(0.5));
        QCOMPARE(engine->heldCount(), 1);
        bool flushed = false;
        // Started while a pass is held, so this flush has to wait; the cancel below must wake it,
        // or its caller would wait forever.
        transcriber.flush().then([&flushed] { flushed = true; });

        transcriber.cancel();
        // Released after the cancel on purpose: the late answer must find the transcriber
        // cancelled and must not be published.
        engine->releaseAll(); // the answer of the pass in flight is dropped
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(flushed); // a flush waiting for the loop returns
        const int calls = engine->callCount();

        // Audio after a cancel is dropped. The checks below confirm that it starts no pass, causes
        // no publication and leaves no samples in the buffer.
        feeder.feed(tone(2.0));
        runUntilDone(transcriber.flush());
        QCOMPARE(engine->callCount(), calls);
        QCOMPARE(recorder.published.size(), publications);
        QCOMPARE(transcriber.bufferedSampleCount(), std::size_t{0});

        // Confirmed segments stay; provisional ones are gone.
        QVector<TranscriptSegment> visible;
        runUntilDone(transcriber.visibleSegments().then([&visible](QVector<TranscriptSegment> segments) { visible = segments; }));
        QVERIFY(!visible.isEmpty());
        for (const auto& segment : visible) {
            QVERIFY(!segment.isProvisional);
        }
    }

    // A whole meeting against an engine that behaves like a real one on short windows: results
    // overlap between passes, a word cut by the window's end is misheard, the last word is
    // sometimes revised, a phrase is sometimes repeated, times wobble, one pass fails, passes take
    // time while audio keeps arriving, and there is a long silence.
    void liveTranscriptOfAWholeMeeting_data()
    {
        QTest::addColumn<bool>("withWords");
        QTest::addColumn<double>("latency");
        QTest::newRow("segment times only, quick engine") << false << 0.2;
        QTest::newRow("segment times only, slow engine") << false << 0.9;
        // A latency above half a second makes passes fall due while one is running, so the slow
        // rows depend on requests being folded together.
        QTest::newRow("word times, quick engine") << true << 0.3;
        QTest::newRow("word times, slow engine") << true << 1.0;
    }

    void liveTranscriptOfAWholeMeeting()
    {
        QFETCH(bool, withWords);
        QFETCH(double, latency);
        TempHome home;
        QVERIFY(QDir().mkpath(Paths::kelvraHome()));

        const double audioStart = 0.5;
        const SpeechScript script = SpeechScript::generate(1.0, 90.0, 7, 45.0, 7.0);
        HearingFaults faults;
        faults.withWordTimings = withWords;
        faults.timeJitter = 0.04;
        faults.repeatPhraseEvery = 5;
        faults.reviseLastWordEvery = 3;
        // Calls count from 0, so the thirteenth pass fails. The transcript can still be complete
        // because the next window covers most of the same 5 s, and speech is confirmed only once
        // it is 2.5 s old.
        const int failingCall = 12;

        double now = audioStart;
        bool silentWindowSent = false;
        auto engine = std::make_shared<ScriptedSpeechEngine>([&](const std::vector<float>& samples, int call) -> Result<QVector<TranscriptSegment>> {
            // Recorded before the failure branch, so that the failing call is checked as well. A
            // single window below the gate keeps the flag set to the end.
            silentWindowSent = silentWindowSent || rootMeanSquare(samples) < speechGateLevel;
            if (call == failingCall) {
                return FakeEngineError();
            }
            // The engine receives samples without a time, so the window is worked out from `now`
            // and its length. That holds only if `now` already is the end of the chunk last
            // appended.
            return script.heardIn(now - static_cast<double>(samples.size()) / sampleRate, now, call, faults);
        });
        engine->setHoldCalls(true);
        Recorder recorder;
        StreamingTranscriber transcriber(engine, Speaker::other, {}, recorder.callback());

        // The simulated clock: 0.1 s chunks; a held pass returns once `latency` has passed.
        double heldSince = -1;
        auto releaseDuePasses = [&] {
            // The waiting time counts from the first chunk at which a held pass is seen; -1 means
            // that none is being timed.
            if (engine->heldCount() > 0 && heldSince < 0) {
                heldSince = now;
            }
            // The small allowance absorbs rounding in the sum, which could otherwise delay a
            // release by a whole chunk.
            if (heldSince >= 0 && now >= heldSince + latency - 1e-9) {
                heldSince = -1;
                // Releasing can start a follow-up pass. It is held in turn and gets its own
                // latency, counted from the next chunk.
                engine->releaseAll();
            }
        };
        const std::int64_t chunk = sampleRate / 10;
        const std::int64_t total = std::llround((script.endTime() + 0.6 - audioStart) * sampleRate);
        for (std::int64_t fed = 0; fed < total; fed += chunk) {
            // `now` is still the start of the chunk here and moves to its end on the next line.
            // Swapping the two would shift the audio against the script by 0.1 s.
            const std::vector<float> samples = script.audio(now, static_cast<std::size_t>(chunk), sampleRate);
            now = audioStart + static_cast<double>(fed + chunk) / sampleRate;
            transcriber.appendAudio(samples, now);
            QCoreApplication::processEvents();
            releaseDuePasses();
        }
        // The simulated clock has stopped, so held passes are released at each step; without that
        // the flush would wait for an answer that does not come.
        runUntilDone(transcriber.flush(), [&] { engine->releaseAll(); });
        QVector<TranscriptSegment> final;
        runUntilDone(transcriber.visibleSegments().then([&final](QVector<TranscriptSegment> segments) { final = segments; }));

        // Shows that the run really consisted of many overlapping passes, without which the checks
        // below would mean little.
        QVERIFY(engine->callCount() > 60);
        QCOMPARE(engine->mostInFlight(), 1);
        QVERIFY(!silentWindowSent);

        // The confirmed list only grows: each publication keeps every confirmed segment of the one before.
        QVERIFY(recorder.published.size() > 50);
        for (qsizetype i = 1; i < recorder.published.size(); ++i) {
            // The earlier list need not be a prefix of the later one, so new segments may appear
            // in between; what may not happen is that one disappears or changes.
            QVERIFY2(isSubsequence(confirmedPart(recorder.published[i - 1]), confirmedPart(recorder.published[i])),
                     qPrintable(QStringLiteral("publication %1 lost a confirmed segment").arg(i)));
        }
        QCOMPARE(recorder.published.last(), final);

        // After flush() everything is confirmed, every word was heard exactly once, in order, and
        // no misheard word survived.
        for (const auto& segment : final) {
            QVERIFY(!segment.isProvisional);
            QCOMPARE(segment.speaker, Speaker::other);
            QVERIFY(segment.startTime <= segment.endTime);
        }
        QStringList expected;
        for (const auto& word : script.words()) {
            expected.append(normalizedWord(word.text));
        }
        // One comparison covers missing, doubled, misheard and misplaced words. Segment borders,
        // case and punctuation are left out, since the engine's windows decide where segments are
        // cut.
        QCOMPARE(normalizedTokens(final), expected);

        // Log lines may still be waiting in memory, so they are written out before the file is
        // read.
        KelvraLogger::flush();
        QFile log(Paths::appLog());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // A failed pass is reported in the log and not to the caller; the complete transcript
        // above shows that the meeting went on after it.
        QVERIFY(log.readAll().contains("[transcription] Realtime transcription pass failed: The recognizer stopped."));
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop that the passes and
// tasks need.
QTEST_GUILESS_MAIN(StreamingTranscriberTest)
#include "test_streaming_transcriber.moc"
