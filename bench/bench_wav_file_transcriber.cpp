// Whole-file transcription of a two-hour recording with an engine that answers at once: the time
// and memory of our own work (reading chunks, level checks, placing and merging segments).
// "Time" is wall time, "CPU" the CPU time of all threads. Run: ./bench/bench_wav_file_transcriber
#include "transcription/file/wav_file_transcriber.h"

#include "audio/wav_writer.h"
#include "testsupport/scripted_speech_engine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

#include <sys/resource.h>

using namespace kelvra;
using namespace kelvra::testing;

namespace {

constexpr int sampleRate = 16000;
constexpr int meetingSeconds = 2 * 3600;

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Two hours of speech-like audio: a tone, with a second of silence every eleven seconds.
const QString& meetingFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("meeting.wav"));
        auto writer = WAVWriter::open(file);
        std::vector<float> second(sampleRate);
        for (int s = 0; s < meetingSeconds; ++s) {
            for (int i = 0; i < sampleRate; ++i) {
                second[static_cast<std::size_t>(i)] =
                    s % 11 == 10 ? 0.0f : 0.1f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / sampleRate));
            }
            (void)(*writer)->write(second);
        }
        (void)(*writer)->finalize();
        return file;
    }();
    return path;
}

// What an engine would say for a chunk: a sentence every 2.5 s, the same sentences (same session
// times) in the overlap of two chunks.
QVector<TranscriptSegment> answerFor(std::size_t sampleCount, double chunkStart)
{
    QVector<TranscriptSegment> segments;
    const double length = static_cast<double>(sampleCount) / sampleRate;
    const double first = std::ceil(chunkStart / 2.5) * 2.5;
    for (double t = first; t + 2.0 <= chunkStart + length; t += 2.5) {
        const int n = static_cast<int>(t / 2.5);
        segments.append(engineSegment(QStringLiteral("sentence %1 has a few words in it").arg(n), t - chunkStart, t + 2.0 - chunkStart));
    }
    return segments;
}

void BM_TranscribeTwoHourFile(benchmark::State& state)
{
    const bool bilingual = state.range(0) != 0;
    const QString& path = meetingFile();
    const double rssBefore = peakResidentMegabytes();
    qsizetype segmentCount = 0;
    for (auto _ : state) {
        // Chunk starts are known from the chunking rules: every 25 s, or one after another.
        double nextStart = 0;
        auto engine = std::make_shared<ScriptedSpeechEngine>([&nextStart, bilingual](const std::vector<float>& samples, int) {
            auto answer = answerFor(samples.size(), nextStart);
            nextStart += bilingual ? static_cast<double>(samples.size()) / sampleRate : 25.0;
            return answer;
        });
        auto result = QCoro::waitFor(WAVFileTranscriber::transcribeFile(path, Speaker::other, engine, sampleRate, 30, 5, bilingual));
        if (!result) {
            state.SkipWithError(qPrintable(result.error().description()));
            return;
        }
        segmentCount = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["segments"] = static_cast<double>(segmentCount);
    state.counters["peakRSS_MB"] = peakResidentMegabytes();
    state.counters["peakRSS_before_MB"] = rssBefore;
}

BENCHMARK(BM_TranscribeTwoHourFile)->ArgName("bilingual")->Arg(0)->Arg(1)->Iterations(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    meetingFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
