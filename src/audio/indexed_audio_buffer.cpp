/*
 * Holds one unbroken run of samples addressed by timeline index. prepare() settles for both append
 * calls how new audio meets the held end: overlap is skipped and a gap becomes silence. trim()
 * only advances m_head and m_startIndex together, leaving the dropped samples in storage until
 * compact() erases them.
 */
#include "audio/indexed_audio_buffer.h"

#include <algorithm>

namespace kelvra {

std::int64_t IndexedAudioBuffer::prepare(std::int64_t count, std::int64_t index, std::int64_t& skip)
{
    skip = 0;
    if (count <= 0) {
        return 0;
    }
    // An empty buffer starts afresh at any index, with no silence put in for the distance from its
    // old end.
    if (isEmpty()) {
        m_storage.clear();
        m_head = 0;
        m_startIndex = index;
        return count;
    }
    const std::int64_t end = endIndex();
    // With the end at 1000, 300 samples at 900 skip 100 and add 200; 50 samples at 900 are skipped
    // whole. At 1200, 200 zeros go in first.
    if (index <= end) {
        skip = std::min(end - index, count);
        return count - skip;
    }
    compact();
    m_storage.resize(m_storage.size() + static_cast<std::size_t>(index - end), 0.0f);
    return count;
}

void IndexedAudioBuffer::append(std::span<const float> samples, std::int64_t index)
{
    std::int64_t skip = 0;
    const std::int64_t fresh = prepare(static_cast<std::int64_t>(samples.size()), index, skip);
    if (fresh > 0) {
        compact();
        const auto first = samples.begin() + skip;
        m_storage.insert(m_storage.end(), first, first + fresh);
    }
}

void IndexedAudioBuffer::appendSilence(std::int64_t count, std::int64_t index)
{
    std::int64_t skip = 0;
    const std::int64_t fresh = prepare(count, index, skip);
    if (fresh > 0) {
        compact();
        m_storage.resize(m_storage.size() + static_cast<std::size_t>(fresh), 0.0f);
    }
}

void IndexedAudioBuffer::copy(std::int64_t index, std::span<float> out) const
{
    // Zeros first, then whatever overlaps: with audio held from 100, a copy of 160 samples from 60
    // begins with 40 zeros.
    std::fill(out.begin(), out.end(), 0.0f);
    const auto wanted = static_cast<std::int64_t>(out.size());
    const std::int64_t from = std::max(index, m_startIndex);
    const std::int64_t to = std::min(index + wanted, endIndex());
    if (from >= to) {
        return;
    }
    const auto source = m_storage.begin() + static_cast<std::ptrdiff_t>(m_head) + (from - m_startIndex);
    std::copy(source, source + (to - from), out.begin() + (from - index));
}

void IndexedAudioBuffer::trim(std::int64_t index)
{
    if (m_startIndex >= index || isEmpty()) {
        return;
    }
    // An index past the held end removes only what is there, so m_startIndex stops at the old end.
    const std::int64_t removed = std::min(count(), index - m_startIndex);
    m_head += static_cast<std::size_t>(removed);
    m_startIndex += removed;
    if (m_head == m_storage.size()) {
        m_storage.clear();
        m_head = 0;
    }
}

void IndexedAudioBuffer::compact()
{
    // Move the held samples to the front once the dropped ones outnumber them, so the storage
    // never grows past about twice what is held.
    if (m_head > 0 && m_head >= m_storage.size() - m_head) {
        // At least as many samples were dropped as are moved here, so the cost of moving stays
        // proportional to the audio passing through.
        m_storage.erase(m_storage.begin(), m_storage.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
}

} // namespace kelvra
