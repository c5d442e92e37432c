#include "transcription/streaming/audio_level.h"

#include <cmath>

namespace kelvra {

double rootMeanSquare(std::span<const float> samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * static_cast<double>(s);
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace kelvra
