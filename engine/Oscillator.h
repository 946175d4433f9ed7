#pragma once

#include "Wavetables.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

enum WaveType : int
{
    waveSaw = 0,
    wavePulse = 1,
    waveTriangle = 2,
    waveSine = 3,
    waveVox = 4,
    waveMetal = 5,
    waveTable = 6
};

inline constexpr float kTwoPiF = 6.28318530717958647692f;
inline constexpr float kPiF = 3.14159265358979323846f;

inline float fractionOf(float x) noexcept
{
    return x - std::floor(x);
}

// Polynomial band-limited step: smooths a unit step at phase 0 over one
// increment on either side.
inline float polyBlep(float t, float dt) noexcept
{
    if (t < dt)
    {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

// A rising saw from -1 to 1, band-limited at its reset.
inline float blepSaw(float t, float dt) noexcept
{
    return 2.0f * t - 1.0f - polyBlep(t, dt);
}

// One sample of one wave: t is the phase 0..1, dt the phase increment, shape
// 0..1 the wave's own Shape, mt the phase of the METAL modulator.
inline float renderWave(int type, float t, float dt, float shape, float mt) noexcept
{
    switch (type)
    {
    case waveSaw:
    {
        if (shape < 0.001f)
            return blepSaw(t, dt);
        // A second saw shifted by up to half a cycle: at shape 1, a saw an octave up.
        const float h = shape * 0.5f;
        return (blepSaw(t, dt) + shape * blepSaw(fractionOf(t + h), dt)) / (1.0f + h);
    }
    case wavePulse:
    {
        const float w = 0.5f - 0.45f * shape; // duty 50 % down to 5 %
        return (t < w ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(fractionOf(t - w), dt) - (2.0f * w - 1.0f);
    }
    case waveTriangle:
    {
        const float triangle = 1.0f - 4.0f * std::abs(t - 0.5f);
        if (shape < 0.001f)
            return triangle;
        float x = (1.0f + 4.0f * shape) * triangle;
        for (int pass = 0; pass < 6; ++pass)
        {
            if (x > 1.0f)
                x = 2.0f - x;
            else if (x < -1.0f)
                x = -2.0f - x;
            else
                break;
        }
        return x;
    }
    case waveSine:
    {
        const float s = std::sin(kTwoPiF * t);
        if (shape < 0.001f)
            return s;
        return s + (std::sin((1.0f + 5.0f * shape) * s * (kPiF * 0.5f)) - s) * std::min(10.0f * shape, 1.0f);
    }
    case waveVox:
    {
        // A formant: a sine at 1 to 8 times the fundamental, restarted every period, dying as (1 - t)^2.
        const float fall = 1.0f - t;
        return std::sin((1.0f + 7.0f * shape) * kTwoPiF * t) * 1.8f * fall * fall;
    }
    case waveMetal:
        return std::sin(kTwoPiF * t + (1.2f + 2.5f * shape) * std::sin(kTwoPiF * mt));
    default:
        return readWavetable(getWavetables(), t, dt, shape);
    }
}

} // namespace velmora
