#pragma once

#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// An input device as the settings screen lists it. On this platform `id` is the audio server's
// source name (stored in the microphoneDeviceID setting) and `name` its description.
struct MicrophoneDevice {
    QString id;
    QString name;

    friend bool operator==(const MicrophoneDevice&, const MicrophoneDevice&) = default;
};

// Sorted by name, case-insensitively in the user's locale; equal names keep their given order.
QVector<MicrophoneDevice> sortedByName(QVector<MicrophoneDevice> devices);

struct ResolvedMicrophone {
    MicrophoneDevice device;
    bool fellBack = false; // a preferred device was asked for and is not the one chosen
};

// The device to record: the one whose id equals `preferredID`, else the default device (when it is
// among `devices`). None when neither exists.
std::optional<ResolvedMicrophone> resolveMicrophone(const QVector<MicrophoneDevice>& devices, const QString& defaultID,
                                                    const std::optional<QString>& preferredID);

} // namespace kelvra
