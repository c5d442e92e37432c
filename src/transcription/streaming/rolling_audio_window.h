#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvra {

// The most recent `capacity` samples of a stream. Appending costs the samples appended (old
// samples are moved only once per `capacity` samples), and the window knows how many samples it
// has dropped, so its start time stays exact however long the stream runs.
class RollingAudioWindow {
public:
    explicit RollingAudioWindow(std::size_t capacity) : m_capacity(capacity) {}

    // Appends and drops the oldest samples beyond the capacity; returns how many were dropped.
    std::size_t append(std::span<const float> samples);
    void clear();

    std::span<const float> samples() const { return {m_storage.data() + m_head, m_storage.size() - m_head}; }
    std::size_t size() const { return m_storage.size() - m_head; }
    bool empty() const { return size() == 0; }
    // Samples dropped from the front since the stream began.
    std::int64_t droppedSamples() const { return m_dropped; }

private:
    std::size_t m_capacity;
    std::vector<float> m_storage;
    std::size_t m_head = 0;
    std::int64_t m_dropped = 0;
};

} // namespace kelvra
