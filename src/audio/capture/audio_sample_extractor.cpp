/*
 * Turns raw linear PCM into mono float samples. extractMonoFloatSamples() checks the stream
 * description, works out the width of a sample and picks a decoder: interleaved for a single
 * buffer, planar for several. Both decoders read their samples through decodeSample() and average
 * the channels. No state is kept between calls, and input that cannot be decoded gives no result,
 * an empty vector or zeros rather than an error.
 */
#include "audio/capture/audio_sample_extractor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kelvra::AudioSampleExtractor {
namespace {

// `bytesPerSample` is the size of the slot a sample occupies and `bits` how many of its bits are
// meaningful; they differ for, say, 24-bit samples in 4-byte slots.
struct SampleFormat {
    std::uint32_t bytesPerSample = 0;
    std::uint32_t bits = 0;
    std::uint32_t flags = 0;
    bool isFloat = false;
};

// Visits the most significant byte first in either byte order, so the little-endian bytes 34 12
// give 0x1234. The result holds at most 4 bytes.
std::uint32_t unsignedFrom(const std::byte* p, std::uint32_t size, bool bigEndian)
{
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t byte = std::to_integer<std::uint32_t>(p[bigEndian ? i : size - 1 - i]);
        value = (value << 8) | byte;
    }
    return value;
}

std::int64_t integerSample(const std::byte* p, const SampleFormat& format)
{
    const bool bigEndian = (format.flags & AudioFormatFlag::isBigEndian) != 0;
    switch (format.bytesPerSample) {
    case 1: {
        const auto byte = std::to_integer<std::uint8_t>(p[0]);
        // The signed flag matters only for one-byte samples. Unsigned ones are centred on 128, so
        // 128 becomes 0 and 0 becomes -128; wider samples are read as signed whatever the flag
        // says.
        if ((format.flags & AudioFormatFlag::isSignedInteger) != 0) {
            return static_cast<std::int8_t>(byte);
        }
        return static_cast<std::int64_t>(byte) - 128;
    }
    case 2:
        return static_cast<std::int16_t>(unsignedFrom(p, 2, bigEndian));
    case 3: {
        // For example, FF FF FF reads as 16777215, and subtracting 0x1000000 gives -1.
        const std::uint32_t raw = unsignedFrom(p, 3, bigEndian);
        // Sign from the most significant byte.
        return (raw & 0x800000U) != 0 ? static_cast<std::int64_t>(raw) - 0x1000000 : static_cast<std::int64_t>(raw);
    }
    case 4:
        return static_cast<std::int32_t>(unsignedFrom(p, 4, bigEndian));
    default:
        return 0;
    }
}

float decodeSample(const std::byte* p, const SampleFormat& format)
{
    if (format.isFloat) {
        // A sample is read only when its slot is large enough to hold it.
        if (format.bits == 64) {
            if (format.bytesPerSample < sizeof(double)) {
                return 0.0F;
            }
            double value = 0;
            // Copied rather than dereferenced, because the slot need not be aligned for a double.
            std::memcpy(&value, p, sizeof value);
            return static_cast<float>(value);
        }
        if (format.bytesPerSample < sizeof(float)) {
            return 0.0F;
        }
        float value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    if (format.bytesPerSample < 1 || format.bytesPerSample > 4) {
        return 0.0F;
    }
    std::int64_t value = integerSample(p, format);
    const std::int64_t bits = format.bits;
    if ((format.flags & AudioFormatFlag::isAlignedHigh) != 0) {
        // High-aligned samples have their meaningful bits at the top of the slot: 20 bits in 3
        // bytes are shifted down by 4. The clamp keeps the shift valid when `bits` is larger than
        // the slot.
        const std::int64_t shift = std::clamp<std::int64_t>(8 * static_cast<std::int64_t>(format.bytesPerSample) - bits, 0, 63);
        value >>= shift;
    }
    // The largest positive value maps to 1.0: with 16 bits the divisor is 32767, and -32768 comes
    // out just below -1 and is clamped. The lower bound of 1 on the exponent keeps the divisor
    // from being 0 for samples of 0 or 1 bits.
    const double fullScale = std::ldexp(1.0, static_cast<int>(std::clamp<std::int64_t>(bits - 1, 1, 1024))) - 1.0;
    const double scaled = static_cast<double>(value) / fullScale;
    if (scaled >= 1.0) {
        return 1.0F;
    }
    if (scaled < -1.0) {
        return -1.0F;
    }
    return static_cast<float>(scaled);
}

SampleFormat sampleFormat(std::uint32_t bytesPerSample, std::uint32_t bits, std::uint32_t flags, bool isFloat)
{
    return {bytesPerSample, bits, flags, isFloat};
}

} // namespace

std::vector<float> decodeInterleavedBuffer(AudioBufferView buffer, std::uint32_t channelCount, std::uint32_t bytesPerSample,
                                           std::uint32_t bitsPerSample, std::uint32_t formatFlags, bool isFloat)
{
    if (buffer.data == nullptr) {
        return {};
    }
    const SampleFormat format = sampleFormat(bytesPerSample, bitsPerSample, formatFlags, isFloat);
    const std::size_t channels = channelCount;
    // At least 1, so that zero channels or a zero width cannot cause a division by zero below.
    const std::size_t frameSize = std::max<std::size_t>(channels * bytesPerSample, 1);
    if (buffer.byteSize < frameSize) {
        return {};
    }
    // An incomplete frame at the end is ignored: 10 bytes of 16-bit stereo hold 2 frames, and the
    // last 2 bytes are left out.
    const std::size_t frames = buffer.byteSize / frameSize;
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0F;
        for (std::size_t j = 0; j < channels; ++j) {
            sum += decodeSample(buffer.data + bytesPerSample * (channels * i + j), format);
        }
        samples[i] = sum / static_cast<float>(channels);
    }
    return samples;
}

std::vector<float> decodePlanarBuffers(std::span<const AudioBufferView> buffers, std::uint32_t bytesPerSample,
                                       std::uint32_t bitsPerSample, std::uint32_t formatFlags, bool isFloat)
{
    if (buffers.empty()) {
        return {};
    }
    const SampleFormat format = sampleFormat(bytesPerSample, bitsPerSample, formatFlags, isFloat);
    const std::size_t stride = std::max<std::uint32_t>(bytesPerSample, 1);
    // The first buffer alone sets the number of frames; longer ones after it are cut to that
    // length.
    if (buffers.front().byteSize < stride) {
        return {};
    }
    const std::size_t frames = buffers.front().byteSize / stride;
    std::vector<float> accumulator(frames, 0.0F);
    for (const AudioBufferView& buffer : buffers) {
        if (buffer.data == nullptr) {
            continue;
        }
        // A shorter channel buffer contributes only the samples it holds.
        const std::size_t available = std::min(frames, buffer.byteSize / stride);
        for (std::size_t i = 0; i < available; ++i) {
            accumulator[i] += decodeSample(buffer.data + stride * i, format);
        }
    }
    // Buffers that are null or short count in the divisor too, so 0.8 in one of two buffers
    // averages to 0.4 when the other is null.
    const auto count = static_cast<float>(buffers.size());
    for (float& value : accumulator) {
        value /= count;
    }
    return accumulator;
}

std::optional<ExtractedAudio> extractMonoFloatSamples(const std::optional<AudioStreamDescription>& description,
                                                      std::span<const AudioBufferView> buffers)
{
    if (!description || description->formatID != kLinearPCMFormatID) {
        return std::nullopt;
    }
    const AudioStreamDescription& d = *description;
    // Zero channels are treated as one, which also keeps the division below valid.
    const std::uint32_t channels = std::max<std::uint32_t>(d.channelsPerFrame, 1);
    const bool nonInterleaved = (d.formatFlags & AudioFormatFlag::isNonInterleaved) != 0;
    // Without a frame size the width comes from the bits, rounded up to whole bytes: 20 bits take
    // 3. Otherwise the frame is split among the channels, except in non-interleaved audio, where
    // it covers one channel only. The 64-bit sum cannot wrap for huge bit counts.
    const std::uint32_t bytesPerSample =
        d.bytesPerFrame == 0 ? static_cast<std::uint32_t>((std::uint64_t{d.bitsPerChannel} + 7) / 8) : d.bytesPerFrame / (nonInterleaved ? 1 : channels);
    if (bytesPerSample == 0 || buffers.empty()) {
        return std::nullopt;
    }
    // Guards the cast to int at the end, which drops the fraction: 44100.5 becomes 44100, and a
    // rate below 1 would become 0.
    if (!std::isfinite(d.sampleRate) || d.sampleRate < 1.0 || d.sampleRate >= static_cast<double>(INT_MAX) + 1.0) {
        return std::nullopt;
    }
    const bool isFloat = (d.formatFlags & AudioFormatFlag::isFloat) != 0;
    ExtractedAudio result;
    // The number of buffers decides, not the non-interleaved flag. A null or too short buffer
    // yields an empty sample vector inside a valid result, so callers must check for that as well
    // as for no result.
    result.samples = buffers.size() == 1
        ? decodeInterleavedBuffer(buffers.front(), channels, bytesPerSample, d.bitsPerChannel, d.formatFlags, isFloat)
        : decodePlanarBuffers(buffers, bytesPerSample, d.bitsPerChannel, d.formatFlags, isFloat);
    result.sampleRate = static_cast<int>(d.sampleRate);
    return result;
}

} // namespace kelvra::AudioSampleExtractor
