#pragma once

#include "app/recorder.h"
#include "audio/capture/dual_channel_recorder.h"

namespace kelvra {

// The recorder of the real audio server (microphone and system audio through the pipeline).
class DualChannelRecording final : public Recorder {
public:
    explicit DualChannelRecording(std::unique_ptr<DualChannelRecorder> recorder) : m_recorder(std::move(recorder)) {}

    void setChunkCallbacks(ChunkCallback onMicChunk, ChunkCallback onSystemChunk) override;
    void setWriteFailureCallback(std::function<void(Error)> onWriteFailure) override;
    QCoro::Task<Status<>> start(SystemAudioSource source, std::optional<QString> microphoneDeviceID, QString micPath,
                                QString systemPath) override;
    QCoro::Task<> stop() override;

private:
    std::unique_ptr<DualChannelRecorder> m_recorder;
};

} // namespace kelvra
