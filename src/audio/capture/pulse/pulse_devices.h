#pragma once

#include "audio/capture/microphone_device.h"
#include "audio/capture/pulse/pulse_requests.h"

#include <vector>

namespace kelvra::pulse {

// The input devices among the server's sources: every source that is not the monitor of an output,
// sorted by name.
QVector<MicrophoneDevice> inputDevices(const std::vector<SourceInfo>& sources);

} // namespace kelvra::pulse
