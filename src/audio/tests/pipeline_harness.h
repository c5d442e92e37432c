/*
 * Test support that runs a DualChannelAudioPipeline on a clock the test controls and gathers what
 * it emits. A test feeds chunks through microphone(), system() or feed(), which set the clock and
 * then enqueue; the pipeline's callbacks store recorded chunks and log lines under one mutex, and
 * mic(), systemReceived() and log() return copies taken under it. Chunks are processed on another
 * thread, so results are complete only after waitUntilProcessed() or finish() on the pipeline.
 * ScriptedCanceller can take the echo canceller's place to make the output predictable.
 */
#pragma once

#include "audio/dual_channel_audio_pipeline.h"
#include "audio/wav_file.h"

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace kelvra::testing {

// A canceller whose output the test decides: the microphone times `gain`, or digital zeros for
// the frames `zeroFrame` picks. Counts its frames and resets.
class ScriptedCanceller final : public EchoCancelling {
public:
    // Plain fields, unlike the atomic counters: set zeroFrame, gain and suppressing before feeding
    // chunks.
    std::function<bool(int frame)> zeroFrame;
    float gain = 1.0f;
    bool suppressing = false;
    std::atomic<int> frames{0};
    std::atomic<int> resets{0};

    void process(std::span<const float> microphone, std::span<const float> reference, std::span<float> cleaned) override
    {
        float referencePeak = 0.0f;
        for (const float x : reference) {
            referencePeak = std::max(referencePeak, std::abs(x));
        }
        {
            std::lock_guard lock(m_mutex);
            m_referencePeaks.push_back(referencePeak);
        }
        // The number before the increment, so the first frame is 0.
        const int frame = frames++;
        for (std::size_t i = 0; i < cleaned.size(); ++i) {
            // zeroFrame runs once per sample, so it must give the same answer throughout a frame.
            cleaned[i] = zeroFrame && zeroFrame(frame) ? 0.0f : microphone[i] * gain;
        }
    }
    bool isSuppressingResidualEcho() const override { return suppressing; }
    void reset() override { ++resets; }

    // The reference's peak of every frame processed so far.
    std::vector<float> referencePeaks() const
    {
        std::lock_guard lock(m_mutex);
        return m_referencePeaks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_referencePeaks;
};

struct ReceivedChunk {
    std::vector<float> samples;
    double endSeconds = 0.0;
    std::string threadName;
};

// One pipeline writing into a temporary folder, driven by a clock the test sets. Times given to
// the helpers are seconds from the session epoch.
class PipelineHarness {
public:
    static constexpr double epoch = 1000.0;

    explicit PipelineHarness(std::unique_ptr<EchoCancelling> canceller = nullptr)
    {
        micPath = dir.filePath(QStringLiteral("mic.wav"));
        systemPath = dir.filePath(QStringLiteral("system.wav"));
        auto mic = WAVWriter::open(micPath);
        auto system = WAVWriter::open(systemPath);
        if (!mic || !system) {
            qFatal("cannot open the test's WAV files");
        }
        clock->store(epoch);
        DualChannelAudioPipeline::Options options;
        // The lambda keeps its own share of the clock, so the clock lives as long as the pipeline
        // may read it.
        options.clock = [c = clock] { return c->load(); };
        options.log = [this](const QString& category, const QString& message) {
            std::lock_guard lock(mutex);
            logLines << category + QLatin1Char('|') + message;
        };
        options.echoCanceller = std::move(canceller);
        pipeline = std::make_unique<DualChannelAudioPipeline>(
            std::move(mic).value(), std::move(system).value(),
            [this](std::vector<float> samples, double end) { receive(micChunks, std::move(samples), end); },
            [this](std::vector<float> samples, double end) { receive(systemChunks, std::move(samples), end); },
            std::move(options));
    }

    // The pipeline goes first: it may still call back while it winds down.
    ~PipelineHarness() { pipeline.reset(); }
    PipelineHarness(const PipelineHarness&) = delete;
    PipelineHarness& operator=(const PipelineHarness&) = delete;

    // presentation goes to the pipeline as given, so it includes epoch, while arrival counts from
    // epoch. The clock is set before enqueueing so that the pipeline finds the arrival time on it.
    void microphone(std::vector<float> samples, int rate, double presentation, double arrival)
    {
        clock->store(epoch + arrival);
        pipeline->enqueueMicrophone(std::move(samples), rate, presentation);
    }
    void system(std::vector<float> samples, int rate, double presentation, double arrival)
    {
        clock->store(epoch + arrival);
        pipeline->enqueueSystem(std::move(samples), rate, presentation);
    }

    // Feeds `seconds` of both channels in chunks of `chunkSamples` at `rate`, each chunk presented
    // on the host clock at its start and arriving at its end. A channel without a signal is skipped.
    void feed(double seconds, int rate, int chunkSamples, const std::function<float(std::int64_t)>& micSignal,
              const std::function<float(std::int64_t)>& systemSignal, double start = 0.0)
    {
        const auto total = static_cast<std::int64_t>(seconds * rate);
        const auto first = static_cast<std::int64_t>(start * rate);
        // At 48 kHz with 960-sample chunks and no start offset, the first is presented at 1000.0
        // and arrives at 0.02. Every chunk is full length, so the last may run past the requested
        // duration.
        for (std::int64_t at = first; at < first + total; at += chunkSamples) {
            const double presentation = epoch + static_cast<double>(at) / rate;
            const double arrival = static_cast<double>(at + chunkSamples) / rate;
            // System audio goes first, so the reference for a stretch is enqueued before the
            // microphone samples it matches.
            if (systemSignal) {
                system(render(systemSignal, at, chunkSamples), rate, presentation, arrival);
            }
            if (micSignal) {
                microphone(render(micSignal, at, chunkSamples), rate, presentation, arrival);
            }
        }
    }

    // The signal is called with absolute sample indices, so the waveform runs on unbroken from one
    // chunk to the next.
    static std::vector<float> render(const std::function<float(std::int64_t)>& signal, std::int64_t from, int count)
    {
        std::vector<float> samples(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            samples[static_cast<std::size_t>(i)] = signal(from + i);
        }
        return samples;
    }

    // Gives an empty vector when the file cannot be loaded, so check the size before indexing.
    std::vector<float> micFile() const { return WAVFile::loadSamples(micPath).valueOr({}); }
    std::vector<float> systemFile() const { return WAVFile::loadSamples(systemPath).valueOr({}); }

    std::vector<ReceivedChunk> mic()
    {
        std::lock_guard lock(mutex);
        return micChunks;
    }
    std::vector<ReceivedChunk> systemReceived()
    {
        std::lock_guard lock(mutex);
        return systemChunks;
    }
    QStringList log()
    {
        std::lock_guard lock(mutex);
        return logLines;
    }

    QTemporaryDir dir;
    QString micPath;
    QString systemPath;
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(epoch);
    std::unique_ptr<DualChannelAudioPipeline> pipeline;
    std::function<void()> onMicChunk; // runs on the pipeline's queue after a microphone chunk is recorded

private:
    void receive(std::vector<ReceivedChunk>& into, std::vector<float> samples, double end)
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard lock(mutex);
            into.push_back({std::move(samples), end, name});
        }
        // Called after the lock is released, so the hook may use mic() or log(), which take the
        // same mutex. The address of the vector tells the microphone's chunks from the system's.
        if (&into == &micChunks && onMicChunk) {
            onMicChunk();
        }
    }

    // These are declared after pipeline and so would be destroyed before it; the destructor resets
    // the pipeline explicitly because its callbacks use them.
    std::mutex mutex;
    std::vector<ReceivedChunk> micChunks;
    std::vector<ReceivedChunk> systemChunks;
    QStringList logLines;
};

} // namespace kelvra::testing
