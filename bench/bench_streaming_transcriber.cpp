// The live transcriber's own cost per pass, early in a recording and after hours of it. The engine
// answers at once (what a real engine would hear of a scripted meeting), and its time is not
// counted, so the figures are the transcriber's own: snapshot, level gate, reconciliation and
// publishing, in CPU time of the main thread. Run: ./bench/bench_streaming_transcriber
#include "transcription/streaming/streaming_transcriber.h"

#include "testsupport/scripted_speech_engine.h"
#include "testsupport/speech_script.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include <time.h>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

constexpr int sampleRate = 16000;
constexpr double passSeconds = 0.5;

// CPU time of this thread: steadier than wall time on a machine shared with other work.
std::chrono::duration<double> threadTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

const SpeechScript& meeting()
{
    static const SpeechScript script = SpeechScript::generate(0.0, 4 * 3600.0, 42);
    return script;
}

class LiveRun {
public:
    explicit LiveRun(bool keepPublishedLists)
    {
        HearingFaults faults;
        faults.timeJitter = 0.04;
        faults.repeatPhraseEvery = 5;
        faults.reviseLastWordEvery = 3;
        m_engine = std::make_shared<ScriptedSpeechEngine>([this, faults](const std::vector<float>& samples, int call) {
            const auto begin = threadTime();
            auto heard = meeting().heardIn(m_now - static_cast<double>(samples.size()) / sampleRate, m_now, call, faults);
            m_engineTime += threadTime() - begin;
            return heard;
        });
        StreamingTranscriber::SegmentsCallback callback;
        if (keepPublishedLists) {
            callback = [this](QVector<TranscriptSegment> segments) -> QCoro::Task<> {
                m_lastPublished = std::move(segments); // as a receiver that keeps the latest list
                co_return;
            };
        }
        m_transcriber = std::make_unique<StreamingTranscriber>(m_engine, Speaker::other, StreamingTranscriber::Timing{}, callback);
        m_chunk.resize(static_cast<std::size_t>(passSeconds * sampleRate));
        for (std::size_t i = 0; i < m_chunk.size(); ++i) {
            m_chunk[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / sampleRate));
        }
    }

    // Appends half a second of audio and runs the pass it triggers; returns the time spent outside
    // the engine.
    std::chrono::duration<double> pass()
    {
        m_engineTime = {};
        const auto begin = threadTime();
        m_now += passSeconds;
        m_transcriber->appendAudio(m_chunk, m_now);
        QCoreApplication::processEvents();
        return threadTime() - begin - m_engineTime;
    }

    void runFor(double seconds)
    {
        while (m_now < seconds) {
            pass();
        }
    }

    qsizetype publishedCount() const { return m_lastPublished.size(); }

private:
    std::shared_ptr<ScriptedSpeechEngine> m_engine;
    std::unique_ptr<StreamingTranscriber> m_transcriber;
    std::vector<float> m_chunk;
    QVector<TranscriptSegment> m_lastPublished;
    double m_now = 0;
    std::chrono::duration<double> m_engineTime{};
};

// Argument 0: minutes of meeting already transcribed. Argument 1: 0 without a receiver (the
// transcriber's own work), 1 with a receiver that keeps every published list, as the coordinator
// does; each publication then hands over a fresh copy of the whole list.
void BM_StreamingPass(benchmark::State& state)
{
    LiveRun run(state.range(1) != 0);
    run.runFor(static_cast<double>(state.range(0)) * 60.0);
    for (auto _ : state) {
        state.SetIterationTime(run.pass().count());
    }
    state.counters["segments"] = static_cast<double>(run.publishedCount());
}

BENCHMARK(BM_StreamingPass)
    ->ArgNames({"minutes", "receiver"})
    ->ArgsProduct({{0, 30, 60, 120}, {0, 1}})
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

} // namespace
