#pragma once

#include "dsp/DspMath.h"
#include "dsp/SoftClip.h"
#include "dsp/VectorMath.h"

namespace velmora
{

enum class FilterType : int
{
    lp24 = 0,
    lp12 = 1,
    bp = 2,
    hp = 3
};

// Values shared by every voice's filter, worked out once per sample.
struct FilterConstants
{
    FilterType type = FilterType::lp24;
    float k = 2.0f;        // first-stage damping: 2 at resonance 0, 0.04 at 1
    float k2 = 2.0f;       // second-stage damping of LP24
    float driveIn = 1.0f;  // gain into the saturator
    float driveOut = 1.0f; // gain after it
};

inline FilterConstants makeFilterConstants(FilterType type, float resonance, float drive) noexcept
{
    FilterConstants c;
    c.type = type;
    c.k = 2.0f - 1.96f * resonance;
    c.k2 = 2.0f - 1.2f * resonance;
    c.driveIn = 1.0f + 5.0f * drive;
    c.driveOut = 1.0f / (1.0f + 1.5f * drive);
    return c;
}

// The coefficients of one trapezoidal state-variable stage at g = tan(pi fc / fs).
struct SvfCoefficients
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
};

inline SvfCoefficients makeSvfCoefficients(float g, float k) noexcept
{
    SvfCoefficients c;
    c.a1 = 1.0f / (1.0f + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

// One stage (two integrators, no delay in the loop).
struct SvfOutputs
{
    float band;
    float low;
};

inline SvfOutputs svfStage(float input, const SvfCoefficients& c, float& ic1, float& ic2) noexcept
{
    const float w = input - ic2;
    const float band = c.a1 * ic1 + c.a2 * w;
    const float low = ic2 + c.a2 * ic1 + c.a3 * w;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return {band, low};
}

// The saturating drive in front of the filter: gain 1 and limits +-2 at drive
// 0, gain 2.4 and limits +-0.8 at drive 1.
inline float driveStage(float x, const FilterConstants& c) noexcept
{
    return 2.0f * c.driveOut * softClip(0.5f * x * c.driveIn);
}

// Keeps a modulated cutoff between 16 Hz and 0.45 of the sample rate.
inline float clampCutoff(float hz, float sampleRate) noexcept
{
    const float highest = kBandLimit * sampleRate;
    return hz > highest ? highest : (hz < 16.0f ? 16.0f : hz);
}

// The integrator gain g = tan(pi fc / fs) of a cutoff given in octaves above
// 1 Hz, the cutoff held inside the range above.
inline float cutoffGain(float octaves, float sampleRate) noexcept
{
    const float cutoff = clampCutoff(exp2Lane(octaves), sampleRate);
    return tanLane(kPi * cutoff / sampleRate);
}

} // namespace velmora
