// Throughput of the dual-channel audio pipeline against SpeexDSP's echo canceller alone.
//
// Both benchmarks process the same 20 s of two-channel audio: the pipeline takes it as captured
// (48 kHz, 10 ms chunks) and resamples, aligns, cancels the echo with an 8000-tap filter in 10 ms
// frames and writes both WAV files; the bare canceller gets the same frames already at 16 kHz and
// in 16-bit form and only runs speex_echo_cancellation. The process is pinned to one core, so the
// pipeline's worker thread and the thread feeding it share it, and each iteration is timed by the
// CPU time of the whole process. Figures are "times real time" on that one core; the summary line
// gives the pipeline's cost over the bare canceller.

#include "audio/dual_channel_audio_pipeline.h"
#include "audio/streaming_audio_resampler.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <speex/speex_echo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>

#include <sched.h>

using namespace kelvra;

namespace {

// CPU time of the whole process (every thread), so the figures hold on a busy machine too.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr int captureRate = 48000;
constexpr double seconds = 20.0;
constexpr std::size_t chunk = 480; // 10 ms at 48 kHz

struct Scene {
    std::vector<float> far48;
    std::vector<float> microphone48;
    std::vector<std::int16_t> far16;
    std::vector<std::int16_t> microphone16;
};

// Speech-like far end (noise shaped by a syllable-rate envelope) heard through a short echo path,
// plus near-end bursts and microphone noise.
const Scene& scene()
{
    static const Scene built = [] {
        Scene s;
        const auto n = static_cast<std::size_t>(seconds * captureRate);
        std::mt19937 random(42);
        std::normal_distribution<float> gaussian(0.0f, 1.0f);
        s.far48.resize(n);
        s.microphone48.resize(n);
        float smoothed = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / captureRate;
            const double syllables = std::max(0.0, std::sin(2.0 * std::numbers::pi * 4.0 * t));
            smoothed = 0.7f * smoothed + 0.3f * gaussian(random);
            s.far48[i] = static_cast<float>(0.3 * syllables) * smoothed;
        }
        const std::size_t delay = static_cast<std::size_t>(0.03 * captureRate);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / captureRate;
            float echo = i >= delay ? 0.35f * s.far48[i - delay] : 0.0f;
            if (i >= 2 * delay) {
                echo += 0.1f * s.far48[i - 2 * delay];
            }
            const bool nearTalks = std::fmod(t, 5.0) > 3.5;
            s.microphone48[i] = echo + (nearTalks ? 0.1f * gaussian(random) : 0.0f) + 0.0005f * gaussian(random);
        }
        StreamingAudioResampler farResampler;
        StreamingAudioResampler micResampler;
        for (std::size_t at = 0; at + chunk <= n; at += chunk) {
            for (const float x : farResampler.process(std::span(s.far48).subspan(at, chunk), captureRate)) {
                s.far16.push_back(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
            }
            for (const float x : micResampler.process(std::span(s.microphone48).subspan(at, chunk), captureRate)) {
                s.microphone16.push_back(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
            }
        }
        return s;
    }();
    return built;
}

void BM_DualChannelPipeline(benchmark::State& state)
{
    const Scene& s = scene();
    QTemporaryDir dir;
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    for (auto _ : state) {
        const double started = processCpuSeconds();
        auto mic = WAVWriter::open(dir.filePath(QStringLiteral("mic.wav")));
        auto system = WAVWriter::open(dir.filePath(QStringLiteral("system.wav")));
        if (!mic || !system) {
            state.SkipWithError("cannot open the WAV files");
            return;
        }
        clock->store(100.0);
        DualChannelAudioPipeline::Options options;
        options.clock = [clock] { return clock->load(); };
        options.log = [](const QString&, const QString&) {};
        std::size_t handedOn = 0;
        DualChannelAudioPipeline pipeline(
            std::move(mic).value(), std::move(system).value(),
            [&handedOn](std::vector<float> samples, double) { handedOn += samples.size(); },
            [](std::vector<float>, double) {}, std::move(options));
        for (std::size_t at = 0; at + chunk <= s.far48.size(); at += chunk) {
            const double start = 100.0 + static_cast<double>(at) / captureRate;
            clock->store(start + 0.01);
            pipeline.enqueueSystem(std::vector<float>(s.far48.begin() + static_cast<std::ptrdiff_t>(at),
                                                      s.far48.begin() + static_cast<std::ptrdiff_t>(at + chunk)),
                                   captureRate, start);
            pipeline.enqueueMicrophone(std::vector<float>(s.microphone48.begin() + static_cast<std::ptrdiff_t>(at),
                                                          s.microphone48.begin() + static_cast<std::ptrdiff_t>(at + chunk)),
                                       captureRate, start);
        }
        if (!pipeline.finish().hasValue()) {
            state.SkipWithError("finishing the pipeline failed");
            return;
        }
        benchmark::DoNotOptimize(handedOn);
        state.SetIterationTime(processCpuSeconds() - started);
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareSpeexEchoCancellation(benchmark::State& state)
{
    const Scene& s = scene();
    const std::size_t frames = std::min(s.far16.size(), s.microphone16.size()) / 160;
    std::array<spx_int16_t, 160> out{};
    for (auto _ : state) {
        const double started = processCpuSeconds();
        SpeexEchoState* echo = speex_echo_state_init(160, 8000);
        int rate = 16000;
        speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        for (std::size_t f = 0; f < frames; ++f) {
            speex_echo_cancellation(echo, s.microphone16.data() + f * 160, s.far16.data() + f * 160, out.data());
        }
        benchmark::DoNotOptimize(out);
        speex_echo_state_destroy(echo);
        state.SetIterationTime(processCpuSeconds() - started);
    }
    const double processed = static_cast<double>(frames * 160) / 16000.0;
    state.counters["x_realtime"] = benchmark::Counter(processed * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The two quality-5 resamplers on their own: the largest share of the pipeline's own cost.
void BM_TwoChannelResampling(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        const double started = processCpuSeconds();
        StreamingAudioResampler farResampler;
        StreamingAudioResampler micResampler;
        std::size_t produced = 0;
        for (std::size_t at = 0; at + chunk <= s.far48.size(); at += chunk) {
            produced += farResampler.process(std::span(s.far48).subspan(at, chunk), captureRate).size();
            produced += micResampler.process(std::span(s.microphone48).subspan(at, chunk), captureRate).size();
        }
        benchmark::DoNotOptimize(produced);
        state.SetIterationTime(processCpuSeconds() - started);
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DualChannelPipeline)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_BareSpeexEchoCancellation)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_TwoChannelResampling)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

// Prints the table as usual and keeps each benchmark's "times real time" for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realtime;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                if (const auto it = run.counters.find("x_realtime"); it != run.counters.end()) {
                    realtime[run.benchmark_name()] = it->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // One core for everything, the pipeline's worker thread included.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    scene(); // build the input outside the timings
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double pipeline = 0.0;
    double bare = 0.0;
    double resampling = 0.0;
    for (const auto& [name, value] : reporter.realtime) {
        if (name.starts_with("BM_DualChannelPipeline")) {
            pipeline = value;
        } else if (name.starts_with("BM_BareSpeexEchoCancellation")) {
            bare = value;
        } else if (name.starts_with("BM_TwoChannelResampling")) {
            resampling = value;
        }
    }
    if (pipeline > 0.0 && bare > 0.0) {
        std::printf("\nwhole pipeline: %.0fx real time; bare speex_echo_cancellation: %.0fx real time; "
                    "pipeline cost over the bare canceller: %+.0f %%",
                    pipeline, bare, (bare / pipeline - 1.0) * 100.0);
        if (resampling > 0.0) {
            std::printf(" (of which the two resamplers %+.0f %%)", bare / resampling * 100.0);
        }
        std::printf("\n");
    }
    return 0;
}
