#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace velmora
{

// Eight single-cycle frames, each at nine band-limits (256, 128, ... 1
// harmonics), 2048 samples a cycle, frame-major. Built once per process.
struct Wavetables
{
    static constexpr int kFrames = 8;
    static constexpr int kLevels = 9;
    static constexpr int kCycle = 2048;

    Wavetables() noexcept;

    const float* cycle(int frame, int level) const noexcept
    {
        return data.data() + static_cast<std::size_t>((frame * kLevels + level) * kCycle);
    }
    float* cycle(int frame, int level) noexcept
    {
        return data.data() + static_cast<std::size_t>((frame * kLevels + level) * kCycle);
    }

    std::array<float, static_cast<std::size_t>(kFrames* kLevels* kCycle)> data{};
};

// The process-wide table, built on the first call (thread-safe) and read-only after.
const Wavetables& getWavetables() noexcept;

// Fills every frame and level from the harmonic amplitude rules.
void buildWavetables(Wavetables& tables) noexcept;

// Amplitude of harmonic h (1-based) of frame f.
float harmonicAmplitude(int frame, int harmonic) noexcept;

// The level that keeps every harmonic below the band limit at increment dt.
// Inline with the read below: both run per voice and sample.
inline int wavetableLevel(float dt) noexcept
{
    const float limit = kBandLimit / std::max(dt, 1e-6f);
    for (int level = 0; level < Wavetables::kLevels; ++level)
        if (static_cast<float>(256 >> level) <= limit)
            return level;
    return Wavetables::kLevels - 1;
}

// One sample of the WAVE oscillator: phase t in 0..1, increment dt, shape 0..1
// scanning the frames.
inline float readWavetable(const Wavetables& tables, float t, float dt, float shape) noexcept
{
    const int level = wavetableLevel(dt);
    const float e = std::clamp(shape, 0.0f, 1.0f) * 7.0f;
    const int f0 = std::min(static_cast<int>(e), 7);
    const int f1 = std::min(f0 + 1, 7);

    const float p = t * static_cast<float>(Wavetables::kCycle);
    const int i = std::clamp(static_cast<int>(p), 0, Wavetables::kCycle - 1);
    const float frac = p - static_cast<float>(i);
    const int next = (i + 1) & (Wavetables::kCycle - 1);

    const float* c0 = tables.cycle(f0, level);
    const float* c1 = tables.cycle(f1, level);
    const float a = c0[i] + (c0[next] - c0[i]) * frac;
    const float b = c1[i] + (c1[next] - c1[i]) * frac;
    return a + (b - a) * (e - static_cast<float>(f0));
}

} // namespace velmora
