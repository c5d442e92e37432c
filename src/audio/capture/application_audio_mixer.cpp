/*
 * Adds up the chunks of several streams on one sample timeline that starts at the origin. The
 * front of m_pending is the sample at index m_handedOut: add() writes at or after that index and
 * take() removes from it, so the two members must move together.
 */
#include "audio/capture/application_audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

ApplicationAudioMixer::ApplicationAudioMixer(int sampleRate, double origin) : m_sampleRate(sampleRate), m_origin(origin) {}

std::int64_t ApplicationAudioMixer::indexOf(double time) const
{
    return std::llround((time - m_origin) * m_sampleRate);
}

void ApplicationAudioMixer::add(std::uint32_t stream, std::span<const float> samples, double presentationTime)
{
    if (samples.empty() || !std::isfinite(presentationTime)) {
        return;
    }
    const auto tolerance = static_cast<std::int64_t>(kContinuityTolerance * m_sampleRate);
    const auto found = m_streams.find(stream);
    Placement placement = found == m_streams.end() ? Placement{} : found->second;
    std::int64_t index = indexOf(presentationTime);
    // The delay is added so that a stream already running late still counts as unbroken. With next
    // 1000 and delay 200, a chunk stamped at index 810 lands 10 samples off and is placed at 1000.
    if (found != m_streams.end() && std::llabs(index + placement.delay - placement.next) <= tolerance) {
        index = placement.next;
    } else {
        // A new stream, or one that resumed after a break: back on its own time stamps.
        placement.delay = 0;
    }
    // The time is already handed out, so the chunk moves to the first free index: 900 with 1000
    // handed out adds 100 to the delay, which later chunks of the stream inherit.
    if (index < m_handedOut) {
        placement.delay += m_handedOut - index;
        index = m_handedOut;
    }
    const auto count = static_cast<std::int64_t>(samples.size());
    const std::int64_t offset = index - m_handedOut;
    // Returns before the placement is stored, so a dropped chunk leaves its stream's position as
    // it was. This also bounds the size of m_pending.
    if (offset + count > static_cast<std::int64_t>(kMaxLead * m_sampleRate)) {
        return;
    }
    if (static_cast<std::int64_t>(m_pending.size()) < offset + count) {
        m_pending.resize(static_cast<std::size_t>(offset + count), 0.0F);
    }
    for (std::int64_t i = 0; i < count; ++i) {
        m_pending[static_cast<std::size_t>(offset + i)] += samples[static_cast<std::size_t>(i)];
    }
    placement.next = index + count;
    m_streams[stream] = placement;
}

void ApplicationAudioMixer::remove(std::uint32_t stream)
{
    m_streams.erase(stream);
}

std::optional<ApplicationAudioMixer::Chunk> ApplicationAudioMixer::take(double until)
{
    const std::int64_t end = indexOf(until);
    if (!std::isfinite(until) || end <= m_handedOut) {
        return std::nullopt;
    }
    const auto count = static_cast<std::size_t>(end - m_handedOut);
    Chunk chunk;
    chunk.presentationTime = m_origin + static_cast<double>(m_handedOut) / m_sampleRate;
    // Starting from zeros turns time beyond m_pending into silence: taking 480 samples with 300
    // pending gives 300 mixed ones and 180 zeros.
    chunk.samples.assign(count, 0.0F);
    const std::size_t available = std::min(count, m_pending.size());
    std::copy_n(m_pending.begin(), available, chunk.samples.begin());
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(available));
    m_handedOut = end;
    return chunk;
}

} // namespace kelvra
