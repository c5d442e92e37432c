// A long recording driven faster than real time through everything that runs while a meeting is
// recorded: the dual-channel pipeline (resampling, alignment, echo cancellation, WAV files), both
// live transcribers (on an engine that costs nothing), the live preview rebuilds and the spooler.
// Prints the process's resident memory over the run and the longest stall of the main thread.
//
// Then a second, short recording in real time while two inference passes run all the time on the
// pool the speech engines use (as a real engine's passes, or the previous meeting's post-call job,
// keep it busy). It prints how long the live preview lags behind the live transcription results
// meanwhile: from a result to the first preview rebuild applied after it (median, 95th
// percentile, worst). The live engine itself still answers at no cost, so the results come at the
// live transcribers' own pace.
//
// What it does not cover: live speaker labelling is off and the post-call diarization is a
// stand-in that returns the segments unchanged; the engine is simulated (no model is loaded).
//
//   bench_recording_endurance [--hours H] [--speed S] [--delay-seconds D] [--pass-ms P]
//     (defaults: 2 hours at 20x real time; then 30 s in real time with passes of 350 ms)
#include "app/app_coordinator.h"
#include "audio/dual_channel_audio_pipeline.h"
#include "audio/wav_writer.h"
#include "base/paths.h"
#include "base/work_pools.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/file/wav_file_transcriber.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace kelvra;

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Talk spurts of shaped noise: the remote side and the user take turns of a few seconds.
class SyntheticMeeting {
public:
    // 20 ms of both channels at 48 kHz, starting at `seconds`.
    void chunk(double seconds, std::vector<float>& mic, std::vector<float>& system)
    {
        constexpr int samples = 960;
        mic.assign(samples, 0.0F);
        system.assign(samples, 0.0F);
        const int turn = static_cast<int>(seconds / 4.0);
        const bool remoteTalks = turn % 3 != 2;
        for (int i = 0; i < samples; ++i) {
            const double t = seconds + i / 48000.0;
            const float envelope = static_cast<float>(0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t)); // syllables
            const float voice = m_noise(m_random) * 0.2F * envelope;
            if (remoteTalks) {
                system[static_cast<std::size_t>(i)] = voice;
                mic[static_cast<std::size_t>(i)] = 0.15F * voice + m_noise(m_random) * 0.0005F; // echo and room noise
            } else {
                mic[static_cast<std::size_t>(i)] = voice;
            }
        }
    }

private:
    std::mt19937 m_random{7};
    std::normal_distribution<float> m_noise{0.0F, 1.0F};
};

// Feeds the synthetic meeting into a real pipeline from its own thread, `speed` times faster than
// real time, on a virtual clock.
class SyntheticRecorder final : public Recorder {
public:
    SyntheticRecorder(double speed, double seconds) : m_speed(speed), m_seconds(seconds) {}
    ~SyntheticRecorder() override { stopFeeding(); }

    void setChunkCallbacks(ChunkCallback onMic, ChunkCallback onSystem) override
    {
        m_onMic = std::move(onMic);
        m_onSystem = std::move(onSystem);
    }

    QCoro::Task<Status<>> start(SystemAudioSource, std::optional<QString>, QString micPath, QString systemPath) override
    {
        auto micWriter = WAVWriter::open(micPath);
        auto systemWriter = WAVWriter::open(systemPath);
        if (!micWriter) co_return micWriter.error();
        if (!systemWriter) co_return systemWriter.error();
        DualChannelAudioPipeline::Options options;
        options.clock = [this] { return m_virtualTime.load(); };
        m_pipeline = std::make_shared<DualChannelAudioPipeline>(std::move(micWriter).value(), std::move(systemWriter).value(), m_onMic,
                                                                m_onSystem, std::move(options));
        m_feeder = std::thread([this] { feed(); });
        co_return Ok{};
    }

    QCoro::Task<> stop() override
    {
        stopFeeding();
        auto finishing = QtConcurrent::run([pipeline = m_pipeline] { return pipeline->finish(); });
        co_await finishing;
    }

    double fedSeconds() const { return m_virtualTime.load(); }
    bool done() const { return m_done.load(); }

private:
    void feed()
    {
        SyntheticMeeting meeting;
        std::vector<float> mic;
        std::vector<float> system;
        const auto begin = std::chrono::steady_clock::now();
        for (double t = 0; t < m_seconds && !m_stopping.load(); t += 0.02) {
            meeting.chunk(t, mic, system);
            m_pipeline->enqueueSystem(system, 48000, t);
            m_pipeline->enqueueMicrophone(mic, 48000, t);
            m_virtualTime.store(t + 0.02);
            const auto due = begin + std::chrono::duration<double>((t + 0.02) / m_speed);
            std::this_thread::sleep_until(due);
        }
        m_done.store(true);
    }

    void stopFeeding()
    {
        m_stopping.store(true);
        if (m_feeder.joinable()) m_feeder.join();
    }

    double m_speed;
    double m_seconds;
    ChunkCallback m_onMic;
    ChunkCallback m_onSystem;
    std::shared_ptr<DualChannelAudioPipeline> m_pipeline;
    std::thread m_feeder;
    std::atomic<double> m_virtualTime{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_done{false};
};

// The pool the speech engines run their recognition on.
QThreadPool* enginePool() { return &WorkPools::inference(); }

using Clock = std::chrono::steady_clock;

// CPU work of `cost` on the calling thread, as an inference pass would do.
void spin(std::chrono::milliseconds cost)
{
    const auto until = Clock::now() + cost;
    volatile double sink = 0;
    while (Clock::now() < until) {
        for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    }
}

// Keeps one inference pass of `cost` running on the engines' pool, one after another, until
// `running` turns false.
QCoro::Task<> keepOnePassRunning(const std::atomic<bool>& running, std::chrono::milliseconds cost)
{
    while (running.load()) {
        co_await QtConcurrent::run(enginePool(), [cost] { spin(cost); });
    }
}

// Answers instantly with a few words placed at the end of the window, as an engine would. While
// `noteResults` is on, notes when each result was handed back.
class SimulatedEngine final : public WhisperTranscribing {
public:
    bool noteResults = false;
    std::vector<Clock::time_point> resultsSinceLastPreview;

    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> samples) override
    {
        if (noteResults) resultsSinceLastPreview.push_back(Clock::now());
        const double seconds = static_cast<double>(samples.size()) / 16000.0;
        ++m_calls;
        QString text;
        for (int i = 0; i < 8; ++i) text += QStringLiteral(" word%1").arg((m_calls * 8 + i) % 5000);
        co_return QVector<TranscriptSegment>{
            {Speaker::you, text, std::max(0.0, seconds - 2.0), seconds, std::nullopt, std::nullopt, false}};
    }

private:
    int m_calls = 0;
};

struct Figures {
    double baselineMB = 0;
    double peakMB = 0;
    double endMB = 0;
    qint64 longestStallMs = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::min<double>(static_cast<double>(values.size() - 1), fraction * static_cast<double>(values.size())));
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double hours = 2.0;
    double speed = 20.0;
    double delaySeconds = 30.0;
    double passMs = 350.0;
    const QStringList arguments = QCoreApplication::arguments();
    const char* usage = "usage: bench_recording_endurance [--hours H] [--speed X] [--delay-seconds D] [--pass-ms P]\n"
                        "  records H hours of synthetic audio (default 2) at X times real time (default 20),\n"
                        "  then D seconds (default 30) in real time with engine passes of P ms (default 350)\n";
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        bool ok = i + 1 < arguments.size();
        double value = ok ? arguments[i + 1].toDouble(&ok) : 0.0;
        if (ok && value <= 0.0) ok = false;
        if (ok && arguments[i] == QLatin1String("--hours")) hours = value;
        else if (ok && arguments[i] == QLatin1String("--speed")) speed = value;
        else if (ok && arguments[i] == QLatin1String("--delay-seconds")) delaySeconds = value;
        else if (ok && arguments[i] == QLatin1String("--pass-ms")) passMs = value;
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    (void)Paths::ensureDirectories(StorageFolder::standard());

    const double seconds = hours * 3600.0;
    double recordSpeed = speed;
    double recordSeconds = seconds;
    SyntheticRecorder* recorder = nullptr;
    CoordinatorEnvironment env;
    env.makeRecorder = [&] {
        auto made = std::make_unique<SyntheticRecorder>(recordSpeed, recordSeconds);
        recorder = made.get();
        return made;
    };
    auto engine = std::make_shared<SimulatedEngine>();
    env.whisperService = engine;
    env.parakeetService = engine;
    env.jobServices.transcribeFile = [](std::shared_ptr<WhisperTranscribing> service, QString path, Speaker speaker, bool,
                                        JobServices::SegmentsCallback) {
        return WAVFileTranscriber::transcribeFile(std::move(path), speaker, std::move(service));
    };
    env.jobServices.rmsLevels = [](QVector<TranscriptSegment> segments, QString path) -> QCoro::Task<Result<QVector<float>>> {
        auto measuring = QtConcurrent::run([segments, path] { return WAVFileTranscriber::rmsLevels(segments, path); });
        co_return co_await measuring;
    };
    env.jobServices.diarize = [](QVector<TranscriptSegment> s, QString, JobServices::Progress) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
        co_return s;
    };
    KelvraConfig config;
    config.hasCompletedOnboarding = true;
    config.anonymousSpeakerAttributionEnabled = false;
    AppCoordinator coordinator(std::move(env), config);
    coordinator.appState().transcription().parakeetLoaded = true;

    Figures figures;
    QElapsedTimer tick;
    QTimer stallProbe;
    stallProbe.setInterval(5);
    QObject::connect(&stallProbe, &QTimer::timeout, [&] {
        if (tick.isValid()) figures.longestStallMs = std::max(figures.longestStallMs, tick.elapsed() - 5);
        tick.restart();
    });

    QElapsedTimer wall;
    auto run = [&]() -> QCoro::Task<> {
        co_await coordinator.start();
        co_await coordinator.startRecording(std::nullopt, QStringLiteral("Endurance"), RecordingScope::systemAudio);
        wall.start();
        stallProbe.start();
        QTimer report;
        report.setInterval(2000);
        double lastReported = -600;
        QObject::connect(&report, &QTimer::timeout, [&] {
            const double mb = residentMegabytes();
            const double fed = recorder->fedSeconds();
            if (figures.baselineMB == 0 && fed >= 300) figures.baselineMB = mb; // after five minutes of audio
            figures.peakMB = std::max(figures.peakMB, mb);
            if (fed - lastReported >= 600) {
                lastReported = fed;
                std::printf("audio %6.0f s  wall %5.0f s  rss %6.1f MB  turns %lld  longest stall %lld ms\n", fed, wall.elapsed() / 1000.0, mb,
                            static_cast<long long>(coordinator.appState().liveTranscriptTurns().size()),
                            static_cast<long long>(figures.longestStallMs));
                std::fflush(stdout);
            }
        });
        report.start();
        while (!recorder->done()) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(200);
            co_await qCoro(&wait, &QTimer::timeout);
        }
        figures.endMB = residentMegabytes();
        const qint64 recordingStall = figures.longestStallMs;
        const qint64 recordingWall = wall.elapsed();
        report.stop();
        std::printf("recording done: %.1f h of audio in %.0f s (%.1fx real time)\n", hours, recordingWall / 1000.0, seconds / (recordingWall / 1000.0));
        std::printf("resident memory: %.1f MB after 5 min of audio, %.1f MB at the end, peak %.1f MB, growth %.1f MB\n",
                    figures.baselineMB, figures.endMB, figures.peakMB, figures.endMB - figures.baselineMB);
        std::printf("longest main-thread stall while recording: %lld ms\n", static_cast<long long>(recordingStall));
        std::fflush(stdout);

        QElapsedTimer processing;
        processing.start();
        co_await coordinator.stopRecording();
        if (coordinator.appState().backgroundProcessingCount() > 0) {
            co_await qCoro(&coordinator, &AppCoordinator::processingFinished);
        }
        std::printf("stop and post-call job: %.1f s, longest main-thread stall overall %lld ms, final rss %.1f MB\n", processing.elapsed() / 1000.0,
                    static_cast<long long>(figures.longestStallMs), residentMegabytes());
        std::fflush(stdout);

        // The preview's delay while both channels keep an inference pass running.
        recordSpeed = 1.0;
        recordSeconds = delaySeconds;
        const auto passCost = std::chrono::milliseconds(static_cast<long long>(passMs));
        std::atomic<bool> loadRunning = true;
        auto firstPasses = keepOnePassRunning(loadRunning, passCost);
        auto secondPasses = keepOnePassRunning(loadRunning, passCost);
        engine->noteResults = true;
        std::vector<double> delaysMs;
        const QMetaObject::Connection measuring = QObject::connect(&coordinator, &AppCoordinator::livePreviewApplied, [&] {
            if (engine->resultsSinceLastPreview.empty()) return;
            delaysMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - engine->resultsSinceLastPreview.front()).count());
            engine->resultsSinceLastPreview.clear();
        });
        co_await coordinator.startRecording(std::nullopt, QStringLiteral("Preview delay"), RecordingScope::systemAudio);
        while (!recorder->done()) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(200);
            co_await qCoro(&wait, &QTimer::timeout);
        }
        QObject::disconnect(measuring);
        engine->noteResults = false;
        loadRunning = false;
        co_await firstPasses;
        co_await secondPasses;
        std::printf("preview delay with two inference passes of %.0f ms running (%zu previews over %.0f s, %d engine threads): median %.1f ms, "
                    "p95 %.1f ms, worst %.1f ms\n",
                    passMs, delaysMs.size(), delaySeconds, enginePool()->maxThreadCount(), percentile(delaysMs, 0.5), percentile(delaysMs, 0.95),
                    percentile(delaysMs, 1.0));
        std::fflush(stdout);
        co_await coordinator.discardRecording();
        QCoreApplication::quit();
    };
    auto task = run();
    return QCoreApplication::exec();
}
