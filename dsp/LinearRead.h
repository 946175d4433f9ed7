#pragma once

#include <algorithm>
#include <vector>

namespace velmora
{

// Linear read of a circular delay line, `distance` samples behind writePos
// (the sample at writePos counts as distance 0). The distance must lie
// within the line.
inline float linearRead(const std::vector<float>& line, int writePos, float distance) noexcept
{
    const int size = static_cast<int>(line.size());
    float position = static_cast<float>(writePos) - distance;
    while (position < 0.0f)
        position += static_cast<float>(size);
    const int i = std::min(static_cast<int>(position), size - 1);
    const float fraction = position - static_cast<float>(i);
    const int j = i + 1 == size ? 0 : i + 1;
    const float a = line[static_cast<std::size_t>(i)];
    return a + (line[static_cast<std::size_t>(j)] - a) * fraction;
}

} // namespace velmora
