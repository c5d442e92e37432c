#pragma once

#include "audio/capture/audio_capture_delegate.h"
#include "audio/capture/system_audio_source.h"
#include "base/result.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kelvra {

// The microphone as the recorder drives it (MicCapture on the audio server; fakes in tests).
class MicrophoneCapturing {
public:
    virtual ~MicrophoneCapturing() = default;
    // Held weakly.
    virtual void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) = 0;
    virtual Status<> start(const std::optional<QString>& preferredDeviceID) = 0;
    // After it returns no chunk is delivered any more.
    virtual void stop() = 0;
};

// The system channel as the recorder drives it (SystemAudioCapture; fakes in tests).
class SystemAudioCapturing {
public:
    virtual ~SystemAudioCapturing() = default;
    // Held weakly.
    virtual void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) = 0;
    virtual QCoro::Task<Status<>> start(SystemAudioSource source) = 0;
    // Never fails; after it completes no chunk is delivered any more.
    virtual QCoro::Task<> stop() = 0;
};

} // namespace kelvra
