#pragma once

#include "Voice.h"
#include "Wavetables.h"
#include "dsp/DspMath.h"
#include "params/ParamSpec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora
{

enum class WaveType : int
{
    saw = 0,
    pulse = 1,
    triangle = 2,
    sine = 3,
    vox = 4,
    metal = 5,
    table = 6
};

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
inline float renderWave(WaveType type, float t, float dt, float shape, float mt) noexcept
{
    switch (type)
    {
    case WaveType::saw:
    {
        if (shape < 0.001f)
            return blepSaw(t, dt);
        // A second saw shifted by up to half a cycle: at shape 1, a saw an octave up.
        const float h = shape * 0.5f;
        return (blepSaw(t, dt) + shape * blepSaw(fractionOf(t + h), dt)) / (1.0f + h);
    }
    case WaveType::pulse:
    {
        const float w = 0.5f - 0.45f * shape; // duty 50 % down to 5 %
        return (t < w ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(fractionOf(t - w), dt) - (2.0f * w - 1.0f);
    }
    case WaveType::triangle:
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
    case WaveType::sine:
    {
        const float s = std::sin(kTwoPi * t);
        if (shape < 0.001f)
            return s;
        return s + (std::sin((1.0f + 5.0f * shape) * s * (kPi * 0.5f)) - s) * std::min(10.0f * shape, 1.0f);
    }
    case WaveType::vox:
    {
        // A formant: a sine at 1 to 8 times the fundamental, restarted every period, dying as (1 - t)^2.
        const float fall = 1.0f - t;
        return std::sin((1.0f + 7.0f * shape) * kTwoPi * t) * 1.8f * fall * fall;
    }
    case WaveType::metal:
        return std::sin(kTwoPi * t + (1.2f + 2.5f * shape) * std::sin(kTwoPi * mt));
    case WaveType::table:
        break;
    }
    return readWavetable(getWavetables(), t, dt, shape);
}

// What the oscillators of every voice share for one block.
struct OscillatorSettings
{
    WaveType osc1Wave = WaveType::saw;
    WaveType osc2Wave = WaveType::pulse;
    float osc1Offset = 0.0f; // semitones: octave
    float osc2Offset = 0.0f; // semitones: interval, octave and fine tune
    int copies = 1;          // unison copies of each oscillator
    float mixNorm = 1.0f;    // 1 / sqrt(copies)
    bool syncOn = false;
    std::array<float, kMaxUnison> pan{};                               // -1 left .. +1 right
    std::array<float, kMaxUnison> detune{};                            // semitones, oscillator 1
    std::array<float, kMaxUnison> detuneRatio{1.0f, 1.0f, 1.0f, 1.0f}; // 2^(detune / 12)
    float osc1Shape = 0.0f;
    float osc2Shape = 0.0f;
};

OscillatorSettings makeOscillatorSettings(const std::array<float, kNumParams>& params) noexcept;

// The smoothed mixer levels of one sample.
struct MixLevels
{
    float osc1 = 0.0f;
    float osc2 = 0.0f;
    float sub = 0.0f;
    float noise = 0.0f;
    float ring = 0.0f;
    float fm = 0.0f;
};

struct StereoSample
{
    float left = 0.0f;
    float right = 0.0f;
};

// One sample of a voice's oscillators, mixer, sub and noise at pitch (MIDI
// note units), advancing the voice's phases and noise generator.
StereoSample renderOscillators(Voice& voice, const OscillatorSettings& settings, const MixLevels& levels, float pitch,
                               float shapeMod, float sampleRate) noexcept;

} // namespace velmora
