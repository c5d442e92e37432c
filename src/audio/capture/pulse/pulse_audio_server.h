#pragma once

#include "audio/capture/audio_server.h"

namespace kelvra {

// The audio server through libpulse: PulseAudio, or PipeWire's pulse server. Never starts a
// server of its own; the address is $PULSE_SERVER, else the server of this user.
class PulseAudioServer final : public AudioServer {
public:
    QString address() const override;
    Result<AudioServerSnapshot> query(std::chrono::milliseconds timeout = kDefaultQueryTimeout) const override;
    std::unique_ptr<MicrophoneCapturing> makeMicrophoneCapture() const override;
    std::unique_ptr<SystemAudioCapturing> makeSystemAudioCapture() const override;
    std::unique_ptr<AudioDeviceWatch> watchDevices(std::function<void()> changed) const override;
};

} // namespace kelvra
