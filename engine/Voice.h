#pragma once

#include "Envelope.h"

#include <cstdint>

namespace velmora
{

// One voice of the pool: its note, pitch, drift and envelopes. Its
// oscillators and filter live in the voice lanes, at the voice's own index.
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
    float driftValue = 0.0f;
    float driftTarget = 0.0f;
    int driftCountdown = 0;
    Envelope ampEnv;
    Envelope filterEnv;

    // Back to the construction state at a new sample rate.
    void reset(float sampleRate) noexcept;

    // Both envelopes into release.
    void release() noexcept
    {
        ampEnv.startRelease();
        filterEnv.startRelease();
    }
};

} // namespace velmora
