#include "audio/capture/dual_channel_recorder.h"

#include "audio/dual_channel_audio_pipeline.h"
#include "audio/wav_writer.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

namespace kelvra {

// Hands a source's chunks to the pipeline on the source's own thread.
class AudioCaptureForwarder : public AudioCaptureDelegate {
public:
    using Handler = std::function<void(std::vector<float>, int, double)>;
    explicit AudioCaptureForwarder(Handler handler) : m_handler(std::move(handler)) {}
    void didCapture(std::vector<float> samples, int sampleRate, double presentationTime) override
    {
        m_handler(std::move(samples), sampleRate, presentationTime);
    }

private:
    Handler m_handler;
};

namespace {

// Finishing drains the pipeline's queue and writes both headers: work for another thread. (The
// future is made outside the co_await expression: GCC 12 can destroy a lambda temporary of an
// awaited expression twice.)
QFuture<Status<>> finishOffTheMainThread(std::shared_ptr<DualChannelAudioPipeline> pipeline)
{
    return QtConcurrent::run([pipeline = std::move(pipeline)] { return pipeline->finish(); });
}

} // namespace

DualChannelRecorder::DualChannelRecorder(std::unique_ptr<MicrophoneCapturing> mic, std::unique_ptr<SystemAudioCapturing> system,
                                         Options options)
    : m_options(std::move(options)), m_mic(std::move(mic)), m_system(std::move(system))
{
}

DualChannelRecorder::~DualChannelRecorder()
{
    if (m_pipeline) {
        m_mic->stop();
    }
    // The system source stops itself when it is destroyed, before the pipeline (declared earlier).
}

void DualChannelRecorder::setOnMicChunk(ChunkCallback callback)
{
    std::lock_guard lock(m_callbacks->mutex);
    m_callbacks->mic = std::move(callback);
}

void DualChannelRecorder::setOnSystemChunk(ChunkCallback callback)
{
    std::lock_guard lock(m_callbacks->mutex);
    m_callbacks->system = std::move(callback);
}

void DualChannelRecorder::setOnWriteFailure(std::function<void(Error)> callback)
{
    std::lock_guard lock(m_callbacks->mutex);
    m_callbacks->writeFailure = std::move(callback);
}

std::optional<double> DualChannelRecorder::sessionEpoch() const
{
    return m_pipeline ? std::optional<double>(m_pipeline->sessionEpoch()) : std::nullopt;
}

QCoro::Task<Status<>> DualChannelRecorder::start(SystemAudioSource systemAudioSource, std::optional<QString> microphoneDeviceID,
                                                 QString micOutputPath, QString systemOutputPath)
{
    Result<std::unique_ptr<WAVWriter>> micWriter =
        WAVWriter::open(micOutputPath, DualChannelAudioPipeline::sampleRate, 1, WAVWriterOptions{.log = m_options.log});
    if (!micWriter) {
        co_return micWriter.error();
    }
    Result<std::unique_ptr<WAVWriter>> systemWriter =
        WAVWriter::open(systemOutputPath, DualChannelAudioPipeline::sampleRate, 1, WAVWriterOptions{.log = m_options.log});
    if (!systemWriter) {
        co_return systemWriter.error();
    }

    // The pipeline reaches the callbacks only while the recorder exists.
    const std::weak_ptr<Callbacks> callbacks = m_callbacks;
    auto forward = [callbacks](ChunkCallback Callbacks::*which) {
        return [callbacks, which](std::vector<float> samples, double endSeconds) {
            const std::shared_ptr<Callbacks> current = callbacks.lock();
            if (!current) {
                return;
            }
            ChunkCallback callback;
            {
                std::lock_guard lock(current->mutex);
                callback = (*current).*which;
            }
            if (callback) {
                callback(std::move(samples), endSeconds);
            }
        };
    };
    DualChannelAudioPipeline::Options pipelineOptions;
    pipelineOptions.clock = m_options.clock;
    pipelineOptions.log = m_options.log;
    pipelineOptions.onWriteFailure = [callbacks](Error error) {
        const std::shared_ptr<Callbacks> current = callbacks.lock();
        if (!current) {
            return;
        }
        std::function<void(Error)> callback;
        {
            std::lock_guard lock(current->mutex);
            callback = current->writeFailure;
        }
        if (callback) {
            callback(std::move(error));
        }
    };
    m_pipeline = std::make_shared<DualChannelAudioPipeline>(std::move(micWriter).value(), std::move(systemWriter).value(),
                                                            forward(&Callbacks::mic), forward(&Callbacks::system),
                                                            std::move(pipelineOptions));
    logAudioEvent(m_options.log, QStringLiteral("recording"),
                  QStringLiteral("Live acoustic echo cancellation enabled engine=SpeexDSP sampleRate=16000 frameMs=10"));

    m_micForwarder = std::make_shared<AudioCaptureForwarder>(
        [pipeline = m_pipeline](std::vector<float> samples, int sampleRate, double presentationTime) {
            pipeline->enqueueMicrophone(std::move(samples), sampleRate, presentationTime);
        });
    m_systemForwarder = std::make_shared<AudioCaptureForwarder>(
        [pipeline = m_pipeline](std::vector<float> samples, int sampleRate, double presentationTime) {
            pipeline->enqueueSystem(std::move(samples), sampleRate, presentationTime);
        });
    m_mic->setDelegate(m_micForwarder);
    m_system->setDelegate(m_systemForwarder);

    Status<> started = m_mic->start(microphoneDeviceID);
    if (started) {
        started = co_await m_system->start(std::move(systemAudioSource));
    }
    if (!started) {
        m_mic->stop();
        co_await m_system->stop();
        // The files are finalized with whatever was captured; a failure to do so is secondary.
        QFuture<Status<>> finishing = finishOffTheMainThread(m_pipeline);
        (void)co_await finishing;
        release();
        co_return started;
    }
    co_return Ok{};
}

QCoro::Task<Status<>> DualChannelRecorder::stop()
{
    if (m_pipeline) {
        co_await endBothChannelsNow();
    }
    m_mic->stop();
    co_await m_system->stop();
    if (m_pipeline) {
        QFuture<Status<>> finishing = finishOffTheMainThread(m_pipeline);
        Status<> finished = co_await finishing;
        if (!finished) {
            co_return finished;
        }
    }
    release();
    co_return Ok{};
}

QCoro::Task<> DualChannelRecorder::endBothChannelsNow()
{
    // Audio reaches the recorder some way behind the moment it was heard: each source hands it on
    // in chunks, and a busy audio server hands it on later still. Stopping a source drops what it
    // has not handed on yet, and the other source goes on delivering while it stops, so both files
    // end at the stop instant, after a short wait for the channel still behind it.
    const double stopSeconds = m_pipeline->sessionSecondsNow();
    m_pipeline->endAt(stopSeconds);
    const auto deadline = std::chrono::steady_clock::now() + tailWait;
    while (m_pipeline->placedEnds().both() < stopSeconds && std::chrono::steady_clock::now() < deadline) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    const DualChannelAudioPipeline::PlacedEnds ends = m_pipeline->placedEnds();
    if (ends.both() < stopSeconds) {
        logAudioEvent(m_options.log, QStringLiteral("recording"),
                      QStringLiteral("Recording stopped before both channels reached the stop stopSeconds=%1 microphoneSeconds=%2 systemSeconds=%3")
                          .arg(stopSeconds, 0, 'f', 3)
                          .arg(ends.microphone, 0, 'f', 3)
                          .arg(ends.system, 0, 'f', 3));
    }
}

void DualChannelRecorder::release()
{
    m_micForwarder.reset();
    m_systemForwarder.reset();
    m_pipeline.reset();
}

} // namespace kelvra
