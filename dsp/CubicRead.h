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
    int i = static_cast<int>(floored);
    float x0 = 0.0f, x1 = 0.0f, x2 = 0.0f, x3 = 0.0f;
    if (i >= 1 && i < size - 2)
    {
        // Inside the line: the four neighbours need no wrapping.
        const float* p = line.data() + (i - 1);
        x0 = p[0];
        x1 = p[1];
        x2 = p[2];
        x3 = p[3];
    }
    else
    {
        i %= size;
        if (i < 0)
            i += size;
        auto at = [&](int index)
        {
            index %= size;
            return line[static_cast<std::size_t>(index < 0 ? index + size : index)];
        };
        x0 = at(i - 1);
        x1 = at(i);
        x2 = at(i + 1);
        x3 = at(i + 2);
    }
    return x1 + f * (0.5f * (x2 - x0) +
                     f * ((x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3) + f * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

} // namespace velmora
