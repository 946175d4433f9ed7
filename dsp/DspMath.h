#pragma once

#include <cmath>
#include <cstring>

namespace velmora
{

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 6.28318530717958647692f;

// The highest frequency anything is tuned to, as a fraction of the sample
// rate: filter corners, tone controls and oscillator steps stay below it.
inline constexpr float kBandLimit = 0.45f;

// Coefficient of a one-pole filter (s += (x - s) * a) with its corner at hz.
inline float onePoleCoefficient(float hz, float sampleRate) noexcept
{
    return 1.0f - std::exp(-kTwoPi * hz / sampleRate);
}

// Coefficient of a one-pole smoother (s += (target - s) * a) with the given
// time constant.
inline float smoothingCoefficient(float seconds, float sampleRate) noexcept
{
    return 1.0f - std::exp(-1.0f / (seconds * sampleRate));
}

// Whether a one-pole smoother (s += (target - s) * a) has come to rest: one
// more step leaves it the same to the bit, and so does every step after as
// long as the target and the coefficient stay.
inline bool smootherSettled(float state, float target, float coeff) noexcept
{
    const float next = state + (target - state) * coeff;
    return std::memcmp(&next, &state, sizeof next) == 0;
}

// A phase in 0..1 moved on by an increment below 1, wrapped back below 1.
inline float advancePhase(float phase, float increment) noexcept
{
    phase += increment;
    return phase >= 1.0f ? phase - 1.0f : phase;
}

} // namespace velmora
