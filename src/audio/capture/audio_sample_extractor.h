#pragma once

#include "audio/capture/audio_stream_description.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kelvra {

// One buffer of captured bytes: the whole interleaved stream, or one channel of a planar stream.
// `data` may be null (a buffer without data).
struct AudioBufferView {
    const std::byte* data = nullptr;
    std::size_t byteSize = 0;
};

struct ExtractedAudio {
    std::vector<float> samples; // mono, nominally in [-1, 1]
    int sampleRate = 0;
};

// Turns captured linear PCM of any common layout (8/16/24/32-bit integer or 32/64-bit float,
// interleaved or one buffer per channel, either byte order) into mono float samples by averaging
// the channels. Stateless.
namespace AudioSampleExtractor {

// No result for a missing description, a format other than linear PCM, a sample size of zero, an
// empty buffer list or a sample rate that is not a positive whole number of Hz. The samples may be
// empty (too few bytes for one frame).
std::optional<ExtractedAudio> extractMonoFloatSamples(const std::optional<AudioStreamDescription>& description,
                                                      std::span<const AudioBufferView> buffers);

// The two layouts, exposed for tests of their edge cases.
std::vector<float> decodeInterleavedBuffer(AudioBufferView buffer, std::uint32_t channelCount, std::uint32_t bytesPerSample,
                                           std::uint32_t bitsPerSample, std::uint32_t formatFlags, bool isFloat);
std::vector<float> decodePlanarBuffers(std::span<const AudioBufferView> buffers, std::uint32_t bytesPerSample,
                                       std::uint32_t bitsPerSample, std::uint32_t formatFlags, bool isFloat);

} // namespace AudioSampleExtractor

} // namespace kelvra
