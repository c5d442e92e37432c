/*
 * Maps the server's sample formats to the layout the extractor reads. describe() turns a sample
 * spec into a description, or nothing. captureSpecFor() consults it to decide whether a device's
 * own format can be requested or has to be replaced.
 */
#include "audio/capture/pulse/pulse_sample_format.h"

namespace kelvra::pulse {
namespace {

AudioStreamDescription integerLayout(const pa_sample_spec& spec, std::uint32_t bytes, std::uint32_t flags)
{
    AudioStreamDescription d;
    d.sampleRate = spec.rate;
    d.formatID = kLinearPCMFormatID;
    d.formatFlags = flags;
    d.channelsPerFrame = spec.channels;
    // Samples are packed without padding: 24-bit stereo gives 3 * 2 = 6 bytes per frame and 3 * 8
    // = 24 bits per channel.
    d.bytesPerFrame = bytes * spec.channels;
    d.bitsPerChannel = bytes * 8;
    return d;
}

} // namespace

std::optional<AudioStreamDescription> describe(const pa_sample_spec& spec)
{
    using namespace AudioFormatFlag;
    // A spec without channels would yield frames of zero bytes.
    if (spec.channels == 0) {
        return std::nullopt;
    }
    switch (spec.format) {
    case PA_SAMPLE_U8:
        return integerLayout(spec, 1, 0);
    case PA_SAMPLE_S16LE:
        return integerLayout(spec, 2, isSignedInteger);
    case PA_SAMPLE_S16BE:
        return integerLayout(spec, 2, isSignedInteger | isBigEndian);
    case PA_SAMPLE_S24LE:
        return integerLayout(spec, 3, isSignedInteger);
    case PA_SAMPLE_S24BE:
        return integerLayout(spec, 3, isSignedInteger | isBigEndian);
    case PA_SAMPLE_S32LE:
        return integerLayout(spec, 4, isSignedInteger);
    case PA_SAMPLE_S32BE:
        return integerLayout(spec, 4, isSignedInteger | isBigEndian);
    case PA_SAMPLE_FLOAT32NE:
        return integerLayout(spec, 4, isFloat);
    default:
        return std::nullopt;
    }
}

pa_sample_spec captureSpecFor(const pa_sample_spec& device)
{
    pa_sample_spec spec = device;
    switch (device.format) {
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
        // 16 bits hold every expanded companded value.
        spec.format = PA_SAMPLE_S16NE;
        break;
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        // 32 bits hold all 24, now in a layout describe() knows.
        spec.format = PA_SAMPLE_S32NE;
        break;
    default:
        if (!describe(device)) {
            spec.format = PA_SAMPLE_FLOAT32NE;
        }
        break;
    }
    return spec;
}

} // namespace kelvra::pulse
