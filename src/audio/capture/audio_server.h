#pragma once

#include "audio/capture/capture_sources.h"
#include "audio/capture/microphone_device.h"
#include "base/result.h"

#include <QString>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

// What the audio server offers for capture, read in one go.
struct AudioServerSnapshot {
    QString serverAddress; // as configured ($PULSE_SERVER or "default")
    QString serverName;    // e.g. "pulseaudio", "PulseAudio (on PipeWire 0.3.65)"
    QString serverVersion;
    QVector<MicrophoneDevice> inputDevices; // sorted by name
    std::optional<MicrophoneDevice> defaultInput;

    struct Output {
        QString name;
        QString description;
        QString monitorSourceName; // what "all system audio" records
    };
    std::optional<Output> defaultOutput;
};

// Keeps telling that the server's input devices or default devices may have changed, from when it
// is made until it is destroyed; also when the server goes away and when it is back. Destroying it
// ends the notices: none runs once the destructor has returned.
class AudioDeviceWatch {
public:
    virtual ~AudioDeviceWatch() = default;
};

// The audio server as the programs use it: what it offers, and the two capture sources on it.
// The backend (audio/capture/pulse) implements it; callable from any thread.
class AudioServer {
public:
    static constexpr std::chrono::milliseconds kDefaultQueryTimeout{3000};

    virtual ~AudioServer() = default;
    // Where the server is reached, for messages.
    virtual QString address() const = 0;
    // Connects and reads the devices; fails with AudioServerError when no server answers within `timeout`.
    virtual Result<AudioServerSnapshot> query(std::chrono::milliseconds timeout = kDefaultQueryTimeout) const = 0;
    virtual std::unique_ptr<MicrophoneCapturing> makeMicrophoneCapture() const = 0;
    virtual std::unique_ptr<SystemAudioCapturing> makeSystemAudioCapture() const = 0;
    // Starts watching the devices; `changed` runs on a thread of the backend, possibly several
    // times for one change, and the caller reads the devices again with query().
    virtual std::unique_ptr<AudioDeviceWatch> watchDevices(std::function<void()> changed) const = 0;
};

} // namespace kelvra
