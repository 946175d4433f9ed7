#include "ExactPosition.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

float exactPosition(float value, const std::function<float(float)>& toPosition,
                    const std::function<float(float)>& toValue)
{
    const auto readBack = [&](float position) { return toValue(toPosition(toValue(position))); };
    const float start = toPosition(value);
    float best = start;
    float bestError = std::abs(readBack(start) - value);
    float up = start;
    float down = start;
    for (int step = 0; step < 64 && bestError > 0.0f; ++step)
    {
        up = std::min(std::nextafter(up, 2.0f), 1.0f);
        down = std::max(std::nextafter(down, -1.0f), 0.0f);
        for (const float position : {up, down})
        {
            const float error = std::abs(readBack(position) - value);
            if (error < bestError)
            {
                best = position;
                bestError = error;
            }
        }
    }
    return best;
}

} // namespace velmora
