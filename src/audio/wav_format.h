#pragma once

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstdint>

// The recording file layout: a fixed 44-byte RIFF/WAVE header followed by signed 16-bit
// little-endian PCM. Readers never parse the header; they rely on this layout, so a file whose
// header was never written (all zeros) reads the same as a finished one.
namespace kelvra::WAVFormat {

inline constexpr std::int64_t headerSize = 44;
inline constexpr int bytesPerSample = 2;
inline constexpr int recordingSampleRate = 16000;
inline constexpr int recordingChannels = 1;

// The largest data size whose RIFF size field (data size + 36) still fits 32 bits.
inline constexpr std::uint32_t maximumDataSize = 0xFFFFFFFFu - 36u;

// Full scale is ±32767 both ways; −32768 is never written. Values of 1 or more and NaN become
// 32767, −1 or less become −32767, everything else is scaled and truncated toward zero.
inline std::int16_t sampleFromFloat(float x)
{
    const float v = x < 1.0f ? (x > -1.0f ? x : -1.0f) * 32767.0f : 32767.0f;
    return static_cast<std::int16_t>(v);
}

inline float sampleToFloat(std::int16_t s)
{
    return static_cast<float>(s) / 32767.0f;
}

// The header describing `dataSize` bytes of samples.
inline std::array<char, headerSize> header(std::uint32_t dataSize, std::uint32_t sampleRate, std::uint16_t channels)
{
    std::array<char, headerSize> h{};
    auto put32 = [&h](int offset, std::uint32_t v) { qToLittleEndian<std::uint32_t>(v, h.data() + offset); };
    auto put16 = [&h](int offset, std::uint16_t v) { qToLittleEndian<std::uint16_t>(v, h.data() + offset); };
    auto tag = [&h](int offset, const char (&text)[5]) {
        for (int i = 0; i < 4; ++i) {
            h[static_cast<std::size_t>(offset + i)] = text[i];
        }
    };
    tag(0, "RIFF");
    put32(4, dataSize + 36u);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, sampleRate);
    put32(28, sampleRate * channels * 2u);
    put16(32, static_cast<std::uint16_t>(channels * 2u));
    put16(34, 16);
    tag(36, "data");
    put32(40, dataSize);
    return h;
}

} // namespace kelvra::WAVFormat
