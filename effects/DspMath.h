#pragma once

#include <cmath>

namespace velmora
{

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 6.28318530717958647692f;

// Coefficient of a one-pole filter (s += (x - s) * a) with its corner at hz.
inline float onePoleCoefficient(float hz, float sampleRate) noexcept
{
    return 1.0f - std::exp(-kTwoPi * hz / sampleRate);
}

} // namespace velmora
