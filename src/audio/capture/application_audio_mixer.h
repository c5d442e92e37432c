#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kelvra {

// Mixes the playback streams of one application into one continuous mono stream on the host
// clock. Streams come and go (an application opens a stream when a call's audio starts, and may
// hold several); every stretch of time that no stream covers is silence, so the result runs from
// the origin without gaps whatever the application does.
//
// Each stream's chunks are placed by their presentation times, contiguously while a stream runs
// without a break. Audio that arrives after its time was already handed out is delayed to the next
// free position rather than lost. Not thread-safe.
class ApplicationAudioMixer {
public:
    // A chunk within this much of where its stream left off continues it seamlessly.
    static constexpr double kContinuityTolerance = 0.01; // seconds
    // Audio placed further ahead of what was handed out is dropped (a clock that ran away).
    static constexpr double kMaxLead = 10.0; // seconds

    // `origin`: host-clock seconds of the mixed stream's first sample.
    ApplicationAudioMixer(int sampleRate, double origin);

    void add(std::uint32_t stream, std::span<const float> samples, double presentationTime);
    // The stream has ended; a later stream with the same key starts afresh.
    void remove(std::uint32_t stream);

    struct Chunk {
        std::vector<float> samples;
        double presentationTime = 0; // host-clock seconds of the first sample
    };
    // The mixed audio from where the previous chunk ended up to `until` (host-clock seconds), or none
    // when that is not later.
    std::optional<Chunk> take(double until);

    int sampleRate() const { return m_sampleRate; }

private:
    struct Placement {
        std::int64_t next = 0;  // index where the stream's next sample belongs
        std::int64_t delay = 0; // samples the stream runs behind its own time stamps
    };

    std::int64_t indexOf(double time) const;

    int m_sampleRate;
    double m_origin;
    std::int64_t m_handedOut = 0; // index of the first sample not yet taken
    std::vector<float> m_pending; // mixed samples from m_handedOut on
    std::unordered_map<std::uint32_t, Placement> m_streams;
};

} // namespace kelvra
