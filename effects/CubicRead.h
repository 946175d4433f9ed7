#pragma once

#include <cmath>
#include <vector>

namespace velmora
{

// 4-point Catmull-Rom read of a circular delay line at a fractional position
// in samples; any position, negative ones included, wraps into the line.
inline float cubicRead(const std::vector<float>& line, float position) noexcept
{
    const int size = static_cast<int>(line.size());
    const float floored = std::floor(position);
    const float f = position - floored;
    int i = static_cast<int>(floored) % size;
    if (i < 0)
        i += size;
    auto at = [&](int index)
    {
        index %= size;
        return line[static_cast<std::size_t>(index < 0 ? index + size : index)];
    };
    const float x0 = at(i - 1), x1 = at(i), x2 = at(i + 1), x3 = at(i + 2);
    return x1 + f * (0.5f * (x2 - x0) +
                     f * ((x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3) + f * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

} // namespace velmora
