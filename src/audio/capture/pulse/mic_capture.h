#pragma once

#include "audio/capture/audio_capture_delegate.h"
#include "audio/capture/capture_sources.h"
#include "audio/capture/microphone_device.h"
#include "base/result.h"

#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace kelvra {

// Records the chosen microphone (an input source of the audio server) at the device's own rate,
// mixed to mono float, and hands each chunk to the delegate on its own thread "kelvra.mic-capture".
// If the server restarts or the device goes away while recording, capture resumes on the same
// device, or the default one, as soon as possible; the missing stretch is a gap.
class MicCapture final : public MicrophoneCapturing {
public:
    MicCapture();
    ~MicCapture() override;
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    // Held weakly: chunks are dropped once the delegate is gone.
    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) override;

    // Records `preferredDeviceID` when it exists, else the server's default input. Fails with
    // CaptureError::noMicrophone when neither exists and with AudioServerError when the server cannot
    // be reached or the stream cannot be opened (nothing runs then). Blocks until the stream runs.
    Status<> start(const std::optional<QString>& preferredDeviceID) override;
    void stop() override;
    bool isRunning();

    // The input devices, sorted by name; empty (and logged) when the server cannot be reached.
    static QVector<MicrophoneDevice> availableDevices();

private:
    class Session; // the audio server's side, kept out of this header
    std::unique_ptr<Session> m_session;
};

} // namespace kelvra
