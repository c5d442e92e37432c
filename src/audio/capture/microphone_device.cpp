/*
 * Orders input devices for display and picks the one to record: the preferred device if listed,
 * else the default, else none.
 */
#include "audio/capture/microphone_device.h"

#include <QCollator>

#include <algorithm>

namespace kelvra {

QVector<MicrophoneDevice> sortedByName(QVector<MicrophoneDevice> devices)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so devices whose names compare equal keep their incoming order.
    std::stable_sort(devices.begin(), devices.end(), [&collator](const MicrophoneDevice& a, const MicrophoneDevice& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return devices;
}

std::optional<ResolvedMicrophone> resolveMicrophone(const QVector<MicrophoneDevice>& devices, const QString& defaultID,
                                                    const std::optional<QString>& preferredID)
{
    // The pointer refers into the caller's list; the result copies the device out of it.
    const auto withID = [&devices](const QString& id) -> const MicrophoneDevice* {
        const auto it = std::find_if(devices.begin(), devices.end(), [&id](const MicrophoneDevice& d) { return d.id == id; });
        return it == devices.end() ? nullptr : &*it;
    };
    if (preferredID) {
        if (const MicrophoneDevice* preferred = withID(*preferredID)) {
            return ResolvedMicrophone{*preferred, false};
        }
    }
    const MicrophoneDevice* fallback = defaultID.isEmpty() ? nullptr : withID(defaultID);
    if (fallback == nullptr) {
        return std::nullopt;
    }
    // The flag is true only when a preference was given but not found: preferring "a" with only
    // the default "b" listed gives "b" and true.
    return ResolvedMicrophone{*fallback, preferredID.has_value()};
}

} // namespace kelvra
