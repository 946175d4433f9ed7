#pragma once

#include "effects/SoftClip.h"

namespace velmora
{

enum FilterType : int
{
    filterLp24 = 0,
    filterLp12 = 1,
    filterBp = 2,
    filterHp = 3
};

// Values shared by every voice's filter, worked out once per sample.
struct FilterConstants
{
    int type = filterLp24;
    float k = 2.0f;        // first-stage damping: 2 at resonance 0, 0.04 at 1
    float k2 = 2.0f;       // second-stage damping of LP24
    float driveIn = 1.0f;  // gain into the saturator
    float driveOut = 1.0f; // gain after it
};

inline FilterConstants makeFilterConstants(int type, float resonance, float drive) noexcept
{
    FilterConstants c;
    c.type = type;
    c.k = 2.0f - 1.96f * resonance;
    c.k2 = 2.0f - 1.2f * resonance;
    c.driveIn = 1.0f + 5.0f * drive;
    c.driveOut = 1.0f / (1.0f + 1.5f * drive);
    return c;
}

// One trapezoidal state-variable stage (two integrators, no delay in the loop).
struct SvfOutputs
{
    float band;
    float low;
};

inline SvfOutputs svfStage(float input, float g, float k, float& ic1, float& ic2) noexcept
{
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float w = input - ic2;
    const float band = a1 * ic1 + a2 * w;
    const float low = ic2 + a2 * ic1 + a3 * w;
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
    const float highest = 0.45f * sampleRate;
    if (hz > highest)
        return highest;
    if (hz < 16.0f)
        return 16.0f;
    return hz;
}

// Drive, then the filter, for one channel; states points at this channel's
// first-stage (ic1, ic2) and secondStage at its LP24 second stage.
inline float filterChannel(float x, float g, const FilterConstants& c, float* firstStage, float* secondStage) noexcept
{
    const float u = driveStage(x, c);
    const SvfOutputs first = svfStage(u, g, c.k, firstStage[0], firstStage[1]);
    switch (c.type)
    {
    case filterLp24:
        return svfStage(first.low, g, c.k2, secondStage[0], secondStage[1]).low;
    case filterLp12:
        return first.low;
    case filterBp:
        return (0.5f * c.k + 0.5f) * first.band;
    default:
        return u - c.k * first.band - first.low;
    }
}

} // namespace velmora
