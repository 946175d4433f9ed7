#pragma once

#include <cmath>
#include <vector>

namespace velmora
{

// Whether the four neighbours of sample i (x1) lie inside a line of size
// samples, so that they need no wrapping.
inline bool cubicNeighboursInside(int size, int i) noexcept
{
    return (i >= 1) & (i < size - 2); // both tests on every lane, no branch
}

// The four neighbours x0..x3 of sample i (x1) of a circular line of size
// samples, any i, negative ones included, wrapped into the line.
inline void cubicNeighbours(const float* line, int size, int i, float (&x)[4]) noexcept
{
    if (cubicNeighboursInside(size, i))
    {
        // Inside the line: the four neighbours need no wrapping.
        const float* p = line + (i - 1);
        x[0] = p[0];
        x[1] = p[1];
        x[2] = p[2];
        x[3] = p[3];
        return;
    }
    i %= size;
    if (i < 0)
        i += size;
    for (int k = 0; k < 4; ++k)
    {
        const int index = (i - 1 + k) % size;
        x[k] = line[index < 0 ? index + size : index];
    }
}

// The Catmull-Rom curve through x0..x3 at fraction f of the way from x1 to
// x2. Plain arithmetic in a fixed order, so a loop of reads side by side
// gives the same bits as one read at a time.
inline float catmullRom(float x0, float x1, float x2, float x3, float f) noexcept
{
    return x1 + f * (0.5f * (x2 - x0) +
                     f * ((x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3) + f * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

// 4-point Catmull-Rom read of a circular delay line at a fractional position
// in samples; any position, negative ones included, wraps into the line.
inline float cubicRead(const std::vector<float>& line, float position) noexcept
{
    const float floored = std::floor(position);
    float x[4];
    cubicNeighbours(line.data(), static_cast<int>(line.size()), static_cast<int>(floored), x);
    return catmullRom(x[0], x[1], x[2], x[3], position - floored);
}

} // namespace velmora
