#pragma once

#include "audio/capture/audio_capture_delegate.h"
#include "audio/capture/capture_sources.h"
#include "audio/capture/microphone_device.h"
#include "audio/capture/pulse/pulse_capture_session.h"
#include "audio/capture/pulse/pulse_record_stream.h"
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
class MicCapture : public MicrophoneCapturing, private pulse::CaptureSession {
public:
    MicCapture();
    ~MicCapture() override;

    // Held weakly: chunks are dropped once the delegate is gone.
    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate) override;

    // Records `preferredDeviceID` when it exists, else the server's default input. Fails with
    // CaptureError::noMicrophone when neither exists and with AudioServerError when the server cannot
    // be reached or the stream cannot be opened (nothing runs then). Blocks until the stream runs.
    Status<> start(const std::optional<QString>& preferredDeviceID) override;
    void stop() override;
    using CaptureSession::isRunning;

    // The input devices, sorted by name; empty (and logged) when the server cannot be reached.
    static QVector<MicrophoneDevice> availableDevices();

private:
    void openStreams(Completion opened) override;
    void closeStreams() override;
    void openDevice(const QVector<MicrophoneDevice>& devices, const QString& defaultID,
                    const std::vector<pulse::SourceInfo>& sources, Completion opened);
    void deliver(ExtractedAudio&& audio, double presentationTime);

    std::optional<QString> m_preferredDeviceID;
    std::unique_ptr<pulse::RecordStream> m_stream;
    std::weak_ptr<AudioCaptureDelegate> m_delegate;
    bool m_hasLoggedInputFormat = false;
};

} // namespace kelvra
