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

// The level that keeps every harmonic below the band limit at increment dt:
// the first whose harmonics stay below the limit, the last if none does.
// The levels before it are those that reach past the limit, so it is their
// count, taken without a branch so that voices side by side find their
// levels together. Inline with the read below: both run per voice and sample.
inline int wavetableLevel(float dt) noexcept
{
    const float limit = kBandLimit / std::max(dt, 1e-6f);
    static_assert(Wavetables::kLevels == 9, "a count for each level but the last");
    const auto beyond = [limit](float harmonics) noexcept { return harmonics <= limit ? 0 : 1; };
    return beyond(256.0f) + beyond(128.0f) + beyond(64.0f) + beyond(32.0f) + beyond(16.0f) + beyond(8.0f) +
           beyond(4.0f) + beyond(2.0f);
}

// Where one sample of the WAVE oscillator reads: two neighbouring samples of
// each of two neighbouring frames, as indices into the whole table, and the
// weights between them.
struct WavetableTaps
{
    int first0 = 0; // frame f0: the sample at or before the phase
    int next0 = 0;  // and the one after it
    int first1 = 0; // frame f1, the same
    int next1 = 0;
    float fraction = 0.0f; // between a sample and the next
    float blend = 0.0f;    // between the two frames
};

// The taps of phase t in 0..1, increment dt and shape 0..1 scanning the
// frames. Written as choices of values (std::clamp and std::min as they
// would choose), so that voices side by side work theirs out together.
inline WavetableTaps wavetableTaps(float t, float dt, float shape) noexcept
{
    const int level = wavetableLevel(dt);
    const float e = (shape < 0.0f ? 0.0f : (1.0f < shape ? 1.0f : shape)) * 7.0f;
    const int frame = static_cast<int>(e);
    const int f0 = frame < 7 ? frame : 7;
    const int f1 = f0 + 1 < 7 ? f0 + 1 : 7;

    const float p = t * static_cast<float>(Wavetables::kCycle);
    const int position = static_cast<int>(p);
    const int i = position < 0 ? 0 : (Wavetables::kCycle - 1 < position ? Wavetables::kCycle - 1 : position);
    const int next = (i + 1) & (Wavetables::kCycle - 1);

    WavetableTaps taps;
    const int c0 = (f0 * Wavetables::kLevels + level) * Wavetables::kCycle;
    const int c1 = (f1 * Wavetables::kLevels + level) * Wavetables::kCycle;
    taps.first0 = c0 + i;
    taps.next0 = c0 + next;
    taps.first1 = c1 + i;
    taps.next1 = c1 + next;
    taps.fraction = p - static_cast<float>(i);
    taps.blend = e - static_cast<float>(f0);
    return taps;
}

// The sample from what the taps read: x0 and y0 of frame f0, x1 and y1 of f1.
inline float wavetableMix(float x0, float y0, float x1, float y1, float fraction, float blend) noexcept
{
    const float a = x0 + (y0 - x0) * fraction;
    const float b = x1 + (y1 - x1) * fraction;
    return a + (b - a) * blend;
}

// One sample of the WAVE oscillator: phase t in 0..1, increment dt, shape 0..1
// scanning the frames.
inline float readWavetable(const Wavetables& tables, float t, float dt, float shape) noexcept
{
    const WavetableTaps taps = wavetableTaps(t, dt, shape);
    const float* data = tables.data.data();
    return wavetableMix(data[taps.first0], data[taps.next0], data[taps.first1], data[taps.next1], taps.fraction,
                        taps.blend);
}

} // namespace velmora
