#include "transcription/streaming/audio_level.h"

#include <cmath>

namespace kelvra {

double rootMeanSquare(std::span<const float> samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    // Four running sums let the additions overlap; the order of summation changes only the last bits.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t blocked = samples.size() - samples.size() % 4;
    for (std::size_t i = 0; i < blocked; i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const double s = samples[i + lane];
            sums[lane] += s * s;
        }
    }
    for (std::size_t i = blocked; i < samples.size(); ++i) {
        const double s = samples[i];
        sums[0] += s * s;
    }
    return std::sqrt((sums[0] + sums[1] + sums[2] + sums[3]) / static_cast<double>(samples.size()));
}

} // namespace kelvra
