#pragma once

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

// The level that keeps every harmonic below 0.45 of the sample rate at increment dt.
int wavetableLevel(float dt) noexcept;

// One sample of the WAVE oscillator: phase t in 0..1, increment dt, shape 0..1
// scanning the frames.
float readWavetable(const Wavetables& tables, float t, float dt, float shape) noexcept;

} // namespace velmora
