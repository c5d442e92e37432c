/*
 * Narrows the server's source list to the inputs a user can pick.
 */
#include "audio/capture/pulse/pulse_devices.h"

namespace kelvra::pulse {

QVector<MicrophoneDevice> inputDevices(const std::vector<SourceInfo>& sources)
{
    QVector<MicrophoneDevice> devices;
    for (const SourceInfo& source : sources) {
        if (!source.isMonitor) {
            // Falls back to the source's name when the server gives no description.
            devices.push_back({source.name, source.description.isEmpty() ? source.name : source.description});
        }
    }
    return sortedByName(std::move(devices));
}

} // namespace kelvra::pulse
