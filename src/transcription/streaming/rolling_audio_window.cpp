#include "transcription/streaming/rolling_audio_window.h"

#include <algorithm>

namespace kelvra {

std::size_t RollingAudioWindow::append(std::span<const float> samples)
{
    m_storage.insert(m_storage.end(), samples.begin(), samples.end());
    const std::size_t excess = size() > m_capacity ? size() - m_capacity : 0;
    m_head += excess;
    m_dropped += static_cast<std::int64_t>(excess);
    // Move the live samples to the front once the dead space is as large as the window.
    if (m_head >= std::max<std::size_t>(m_capacity, 1)) {
        m_storage.erase(m_storage.begin(), m_storage.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return excess;
}

void RollingAudioWindow::clear()
{
    m_dropped += static_cast<std::int64_t>(size());
    m_storage.clear();
    m_head = 0;
}

} // namespace kelvra
