/*
 * Hands each call on to the wrapped recorder, moving the arguments along. Only stop() adds
 * something, by turning a failure into a log line.
 */
#include "app/dual_channel_recording.h"

#include "base/logger.h"

namespace kelvra {

void DualChannelRecording::setChunkCallbacks(ChunkCallback onMicChunk, ChunkCallback onSystemChunk)
{
    m_recorder->setOnMicChunk(std::move(onMicChunk));
    m_recorder->setOnSystemChunk(std::move(onSystemChunk));
}

void DualChannelRecording::setWriteFailureCallback(std::function<void(Error)> onWriteFailure)
{
    m_recorder->setOnWriteFailure(std::move(onWriteFailure));
}

QCoro::Task<Status<>> DualChannelRecording::start(SystemAudioSource source, std::optional<QString> microphoneDeviceID, QString micPath,
                                                  QString systemPath)
{
    // The recorder belongs to this object, which must therefore stay alive until the awaited call
    // ends.
    co_return co_await m_recorder->start(std::move(source), std::move(microphoneDeviceID), std::move(micPath), std::move(systemPath));
}

QCoro::Task<> DualChannelRecording::stop()
{
    // Processing goes on with whatever was written; the failure is only worth a log line.
    const Status<> stopped = co_await m_recorder->stop();
    // The task carries no result, so a caller cannot tell a failed stop from a good one.
    if (!stopped) {
        KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Recorder stop failed error=") + stopped.error().description());
    }
}

} // namespace kelvra
