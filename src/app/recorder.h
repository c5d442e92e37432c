#pragma once

#include "audio/capture/system_audio_source.h"
#include "base/result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kelvra {

// The capture of one recording as the coordinator drives it: both sources feed the pipeline, which
// writes both WAV files and hands out 16 kHz chunks with their END time in session seconds. Chunk
// callbacks run on the audio worker thread; set them before start().
class Recorder {
public:
    using ChunkCallback = std::function<void(std::vector<float> samples, double endTime)>;

    virtual ~Recorder() = default;
    virtual void setChunkCallbacks(ChunkCallback onMicChunk, ChunkCallback onSystemChunk) = 0;
    // Told once, on the audio worker thread, when a file could not be written (a full disk): the
    // capture goes on, so the receiver decides to stop. Set before start(); recorders that cannot
    // fail to write ignore it.
    virtual void setWriteFailureCallback(std::function<void(Error)> onWriteFailure) { (void)onWriteFailure; }
    // On success both sources run and both files are being written; on failure nothing runs.
    virtual QCoro::Task<Status<>> start(SystemAudioSource source, std::optional<QString> microphoneDeviceID, QString micPath,
                                        QString systemPath) = 0;
    // Afterwards both files are complete and closed.
    virtual QCoro::Task<> stop() = 0;
};

} // namespace kelvra
