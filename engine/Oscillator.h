#pragma once

#include "Wavetables.h"
#include "dsp/DspMath.h"
#include "dsp/Random.h"
#include "dsp/VectorMath.h"
#include "params/ParamSpec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora
{

// Unison copies of each oscillator, at most.
inline constexpr int kMaxUnison = 4;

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

// The same for arguments whose range is known, by comparison: exact, and the
// same value as fractionOf gives.
inline float wrapBelowTwo(float x) noexcept // 0 <= x < 2
{
    return x >= 1.0f ? x - 1.0f : x;
}
inline float wrapBelowThree(float x) noexcept // 0 <= x < 3
{
    return wrapBelowTwo(x >= 2.0f ? x - 1.0f : x);
}
inline float wrapAboveMinusOne(float x) noexcept // -1 <= x < 1
{
    return x < 0.0f ? x + 1.0f : x;
}

// The sine every wave uses. Inline and free of library calls, so the voice
// loop can run it on several voices at once.
inline float waveSin(float x) noexcept
{
    return sinLane(x);
}

// The frequency in Hz of a pitch in MIDI note units moved by offset semitones.
inline float noteFrequency(float pitch, float offset) noexcept
{
    return 440.0f * exp2Lane((pitch + offset - 69.0f) / 12.0f);
}

// The wave shapes below are written without branches: every value is worked
// out and the right one chosen, so that one voice or many side by side give
// the same samples.

// Polynomial band-limited step: smooths a unit step at phase 0 over one
// increment on either side.
inline float polyBlep(float t, float dt) noexcept
{
    // Only one side of the step is ever near: one division serves both.
    const bool afterStep = t < dt;
    const float x = (afterStep ? t : t - 1.0f) / dt;
    const float rising = 2.0f * x - x * x - 1.0f;
    const float falling = x * x + 2.0f * x + 1.0f;
    return afterStep ? rising : (t > 1.0f - dt ? falling : 0.0f);
}

// A rising saw from -1 to 1, band-limited at its reset.
inline float blepSaw(float t, float dt) noexcept
{
    return 2.0f * t - 1.0f - polyBlep(t, dt);
}

// Shapes below 0.001 play the plain wave.
inline bool plainShape(float shape) noexcept
{
    return shape < 0.001f;
}

inline float sawWave(float t, float dt, float shape) noexcept
{
    // A second saw shifted by up to half a cycle: at shape 1, a saw an octave up.
    const float first = blepSaw(t, dt);
    const float h = shape * 0.5f;
    const float doubled = (first + shape * blepSaw(wrapBelowTwo(t + h), dt)) / (1.0f + h);
    return plainShape(shape) ? first : doubled;
}

// The sub oscillator: a band-limited square.
inline float squareWave(float t, float dt) noexcept
{
    return (t < 0.5f ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(wrapAboveMinusOne(t - 0.5f), dt);
}

inline float pulseWave(float t, float dt, float shape) noexcept
{
    const float w = 0.5f - 0.45f * shape; // duty 50 % down to 5 %
    return (t < w ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(wrapAboveMinusOne(t - w), dt) - (2.0f * w - 1.0f);
}

// The plain waves, which the shaped ones below start from.
inline float plainTriangle(float t) noexcept
{
    return 1.0f - 4.0f * std::abs(t - 0.5f);
}

inline float plainSine(float t) noexcept
{
    return waveSin(kTwoPi * t);
}

inline float triangleWave(float t, float shape) noexcept
{
    const float triangle = plainTriangle(t);
    // Shape drives the triangle up to five times over and folds it back
    // inside +-1: at most six folds.
    float x = (1.0f + 4.0f * shape) * triangle;
    for (int pass = 0; pass < 6; ++pass)
        x = x > 1.0f ? 2.0f - x : (x < -1.0f ? -2.0f - x : x);
    return plainShape(shape) ? triangle : x;
}

inline float sineWave(float t, float shape) noexcept
{
    const float s = plainSine(t);
    const float shaped = s + (waveSin((1.0f + 5.0f * shape) * s * (kPi * 0.5f)) - s) * std::min(10.0f * shape, 1.0f);
    return plainShape(shape) ? s : shaped;
}

inline float voxWave(float t, float shape) noexcept
{
    // A formant: a sine at 1 to 8 times the fundamental, restarted every period, dying as (1 - t)^2.
    const float fall = 1.0f - t;
    const float formant = waveSin((1.0f + 7.0f * shape) * kTwoPi * t) * 1.8f * fall * fall;
    // Less its mean over a period, so that the wave carries no offset: for
    // sin(w t) (1 - t)^2 on 0..1 the mean is 1/w - 2 (1 - cos w) / w^3.
    const float w = (1.0f + 7.0f * shape) * kTwoPi;
    const float mean = 1.8f * (1.0f / w - 2.0f * (1.0f - waveSin(w + 0.5f * kPi)) / (w * w * w));
    return formant - mean;
}

inline float metalWave(float t, float shape, float mt) noexcept
{
    return waveSin(kTwoPi * t + (1.2f + 2.5f * shape) * waveSin(kTwoPi * mt));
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

} // namespace velmora
