#pragma once

#include "audio/capture/audio_stream_description.h"

#include <pulse/sample.h>

#include <optional>

namespace kelvra::pulse {

// The layout of a pulse sample format as the extractor reads it; none for formats it cannot
// decode exactly (companded 8-bit, 24 bits in the low bytes of 32, float in foreign byte order).
std::optional<AudioStreamDescription> describe(const pa_sample_spec& spec);

// What to ask the server for when capturing a device with this sample spec: its own rate and channels, and
// its own sample format when the extractor decodes it, otherwise one the server converts to
// without loss.
pa_sample_spec captureSpecFor(const pa_sample_spec& device);

} // namespace kelvra::pulse
