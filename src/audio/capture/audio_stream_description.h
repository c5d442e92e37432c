#pragma once

#include <cstdint>

namespace kelvra {

// How one captured buffer of linear PCM is laid out: the fields the sample extractor reads.
struct AudioStreamDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    friend bool operator==(const AudioStreamDescription&, const AudioStreamDescription&) = default;
};

// The format identifier of linear PCM ("lpcm"); every other identifier is a compressed format.
inline constexpr std::uint32_t kLinearPCMFormatID = 0x6C70636D;

// The format flags the extractor understands.
namespace AudioFormatFlag {
inline constexpr std::uint32_t isFloat = 1U << 0;
inline constexpr std::uint32_t isBigEndian = 1U << 1;
inline constexpr std::uint32_t isSignedInteger = 1U << 2;
inline constexpr std::uint32_t isAlignedHigh = 1U << 4;
inline constexpr std::uint32_t isNonInterleaved = 1U << 5;
} // namespace AudioFormatFlag

} // namespace kelvra
