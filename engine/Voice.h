#pragma once

#include "Envelope.h"
#include "dsp/Random.h"

#include <array>
#include <cstdint>

namespace velmora
{

inline constexpr int kMaxUnison = 4;

// One voice of the pool: its note, pitch, phases, envelopes and filter state.
struct Voice
{
    bool active = false;    // sounding and rendered
    bool gate = false;      // its key is down
    bool sustained = false; // released while the sustain pedal was down
    int note = -1;
    float velocity = 0.0f;     // 0..1
    float pitch = 60.0f;       // MIDI note units, fractional while gliding
    float targetPitch = 60.0f; // where the glide runs to
    float lfoFade = 1.0f;      // 0..1 fade-in of the LFO after a new note
    std::uint64_t age = 0;     // note counter at the last POLY note-on
    std::array<float, kMaxUnison> osc1Phase{};
    std::array<float, kMaxUnison> osc2Phase{};
    std::array<float, kMaxUnison> osc1ModPhase{};
    std::array<float, kMaxUnison> osc2ModPhase{};
    float subPhase = 0.0f;
    float driftValue = 0.0f;
    float driftTarget = 0.0f;
    int driftCountdown = 0;
    Envelope ampEnv;
    Envelope filterEnv;
    std::array<float, 8> svfState{};
    std::uint32_t rngState = kRandomSeed;

    // Back to the construction state at a new sample rate, with this voice's
    // own fixed starting phases.
    void reset(int index, float sampleRate) noexcept;

    // Both envelopes into release.
    void release() noexcept
    {
        ampEnv.startRelease();
        filterEnv.startRelease();
    }

    // Silence at once, without release.
    void cut() noexcept
    {
        active = false;
        gate = false;
        sustained = false;
        ampEnv.cut();
        filterEnv.cut();
        svfState = {};
    }
};

} // namespace velmora
