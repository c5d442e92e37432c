#pragma once

#include "audio/capture/microphone_device.h"
#include "base/result.h"

#include <QString>
#include <QVector>

#include <chrono>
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

// Connects to the audio server and reads its devices; fails with AudioServerError when no server
// answers within `timeout`.
Result<AudioServerSnapshot> queryAudioServer(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

} // namespace kelvra
