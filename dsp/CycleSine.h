#pragma once

#include "dsp/VectorMath.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace velmora
{
namespace cyclesine_detail
{

inline constexpr int kPoints = 4096; // a power of two: scaling a phase by it is exact
inline constexpr int kQuarter = kPoints / 4;
inline constexpr double kHalfPi = 1.57079632679489661923;

// sin(x) and cos(x) for |x| <= pi/4 by their series in double, far past
// float precision.
constexpr double sinSeries(double x)
{
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n < 12; ++n)
    {
        term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double cosSeries(double x)
{
    const double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 12; ++n)
    {
        term *= -x2 / static_cast<double>((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// sin(2 pi i / kPoints), the point brought into the first eighth of a cycle
// by its integer index, so that every symmetry of the sine holds exactly.
constexpr double sinOfPoint(int i)
{
    const int quadrant = (i / kQuarter) % 4;
    const int within = i % kQuarter; // 0 .. kQuarter - 1
    const bool upperHalf = 2 * within > kQuarter;
    const int fromNearEdge = upperHalf ? kQuarter - within : within;
    const double angle = kHalfPi * static_cast<double>(fromNearEdge) / static_cast<double>(kQuarter);
    // In quadrant 0 the sine rises with `within`; past the eighth it is the
    // cosine of what is left to the quarter.
    const double rising = upperHalf ? cosSeries(angle) : sinSeries(angle);
    const double falling = upperHalf ? sinSeries(angle) : cosSeries(angle);
    switch (quadrant)
    {
    case 0:
        return rising;
    case 1:
        return falling;
    case 2:
        return -rising;
    default:
        return -falling;
    }
}

constexpr std::array<float, kPoints + 1> makeTable()
{
    std::array<float, kPoints + 1> table{};
    for (int i = 0; i <= kPoints; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<float>(sinOfPoint(i));
    return table;
}

// One cycle and its first point again, worked out by the compiler.
inline constexpr std::array<float, kPoints + 1> kTable = makeTable();

} // namespace cyclesine_detail

// sin(2 pi x) for the phase x of a slow sweep, in cycles: a table of 4096
// points a cycle, read linearly between them. Within 4e-7 of the sine for
// any finite x and exact at every quarter cycle; NaN or infinity gives NaN.
// The same bits on every machine and instruction path, and cheaper than a
// library call or the polynomial sine.
inline float cycleSine(float x) noexcept
{
    using namespace cyclesine_detail;
    const float wrapped = x - std::floor(x);                      // 0 .. 1, exact
    const float position = wrapped * static_cast<float>(kPoints); // exact
    // The last interval takes a phase of 1 (a tiny negative x wrapped) and,
    // as a NaN compares false, a NaN, which then reads a NaN fraction.
    const float last = static_cast<float>(kPoints - 1);
    const int i = static_cast<int>(selectLane(position < last, position, last));
    const float fraction = position - static_cast<float>(i);
    const float a = kTable[static_cast<std::size_t>(i)];
    const float b = kTable[static_cast<std::size_t>(i + 1)];
    return a + (b - a) * fraction;
}

} // namespace velmora
