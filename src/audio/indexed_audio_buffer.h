#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvra {

// Samples of one channel held at their session indices, from startIndex() to endIndex().
// Appending at the end grows it; appending past the end fills the gap with zeros; samples it
// already holds are not taken again. Trimming drops processed samples from the front without
// giving the memory back, so a steady stream allocates nothing once the buffer has grown.
class IndexedAudioBuffer {
public:
    void append(std::span<const float> samples, std::int64_t index);
    void appendSilence(std::int64_t count, std::int64_t index);

    // Copies [index, index + out.size()) into `out`; positions the buffer does not hold are zero.
    void copy(std::int64_t index, std::span<float> out) const;

    // Drops the held samples below `index`.
    void trim(std::int64_t index);

    std::int64_t startIndex() const { return m_startIndex; }
    std::int64_t endIndex() const { return m_startIndex + count(); }
    std::int64_t count() const { return static_cast<std::int64_t>(m_storage.size() - m_head); }
    bool isEmpty() const { return count() == 0; }

private:
    // How many of `count` samples offered at `index` are new; pads a gap before them with zeros.
    std::int64_t prepare(std::int64_t count, std::int64_t index, std::int64_t& skip);
    void compact();

    std::vector<float> m_storage; // held samples are m_storage[m_head...]
    std::size_t m_head = 0;
    std::int64_t m_startIndex = 0;
};

} // namespace kelvra
