#pragma once

#include "Voice.h"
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
    const float x = t / dt;
    const float rising = 2.0f * x - x * x - 1.0f;
    const float y = (t - 1.0f) / dt;
    const float falling = y * y + 2.0f * y + 1.0f;
    return t < dt ? rising : (t > 1.0f - dt ? falling : 0.0f);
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

inline float triangleWave(float t, float shape) noexcept
{
    const float triangle = 1.0f - 4.0f * std::abs(t - 0.5f);
    // Shape drives the triangle up to five times over and folds it back
    // inside +-1: at most six folds.
    float x = (1.0f + 4.0f * shape) * triangle;
    for (int pass = 0; pass < 6; ++pass)
        x = x > 1.0f ? 2.0f - x : (x < -1.0f ? -2.0f - x : x);
    return plainShape(shape) ? triangle : x;
}

inline float sineWave(float t, float shape) noexcept
{
    const float s = waveSin(kTwoPi * t);
    const float shaped = s + (waveSin((1.0f + 5.0f * shape) * s * (kPi * 0.5f)) - s) * std::min(10.0f * shape, 1.0f);
    return plainShape(shape) ? s : shaped;
}

inline float voxWave(float t, float shape) noexcept
{
    // A formant: a sine at 1 to 8 times the fundamental, restarted every period, dying as (1 - t)^2.
    const float fall = 1.0f - t;
    return waveSin((1.0f + 7.0f * shape) * kTwoPi * t) * 1.8f * fall * fall;
}

inline float metalWave(float t, float shape, float mt) noexcept
{
    return waveSin(kTwoPi * t + (1.2f + 2.5f * shape) * waveSin(kTwoPi * mt));
}

// One sample of one wave: t is the phase 0..1, dt the phase increment, shape
// 0..1 the wave's own Shape, mt the phase of the METAL modulator.
inline float renderWave(WaveType type, float t, float dt, float shape, float mt) noexcept
{
    switch (type)
    {
    case WaveType::saw:
        return sawWave(t, dt, shape);
    case WaveType::pulse:
        return pulseWave(t, dt, shape);
    case WaveType::triangle:
        return triangleWave(t, shape);
    case WaveType::sine:
        return sineWave(t, shape);
    case WaveType::vox:
        return voxWave(t, shape);
    case WaveType::metal:
        return metalWave(t, shape, mt);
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
// note units), advancing the voice's phases and noise generator. Inline: it
// runs per voice and sample.
inline StereoSample renderOscillators(Voice& voice, const OscillatorSettings& settings, const MixLevels& levels,
                                      float pitch, float shapeMod, float sampleRate) noexcept
{
    const float shape1 = std::clamp(settings.osc1Shape + shapeMod, 0.0f, 1.0f);
    const float shape2 = std::clamp(settings.osc2Shape + shapeMod, 0.0f, 1.0f);
    const float f1 = noteFrequency(pitch, settings.osc1Offset);
    const float f2 = noteFrequency(pitch, settings.osc2Offset);
    const float inverseRate = 1.0f / sampleRate;
    const bool fm = levels.fm > 0.0005f;
    // The METAL modulators run at 1.41 to 3.71 times their oscillator, whatever the wave.
    const float metal1 = shape1 * 2.3f + 1.41f;
    const float metal2 = shape2 * 2.3f + 1.41f;

    StereoSample out;
    for (int j = 0; j < settings.copies; ++j)
    {
        const auto c = static_cast<std::size_t>(j);
        const float ratio = settings.detuneRatio[c];
        const float inc1 = std::min(f1 * ratio * inverseRate, kBandLimit);
        const float inc2 = std::min(f2 / ratio * inverseRate, kBandLimit); // detuned the other way

        float phase1 = voice.osc1Phase[c] + inc1;
        bool wrapped = false;
        if (phase1 >= 1.0f)
        {
            phase1 -= 1.0f;
            wrapped = true;
        }
        voice.osc1Phase[c] = phase1;

        // Hard sync restarts oscillator 2 at the sub-sample point where oscillator 1 wrapped.
        const float q = (settings.syncOn && wrapped) ? (inc2 / inc1) * phase1 : voice.osc2Phase[c] + inc2;
        voice.osc2Phase[c] = wrapBelowTwo(q); // q < 1.45

        // Steps of at most 0.45 * 3.71 cycles.
        voice.osc1ModPhase[c] = wrapBelowThree(voice.osc1ModPhase[c] + inc1 * metal1);
        voice.osc2ModPhase[c] = wrapBelowThree(voice.osc2ModPhase[c] + inc2 * metal2);

        const float s2 = renderWave(settings.osc2Wave, voice.osc2Phase[c], inc2, shape2, voice.osc2ModPhase[c]);
        // FM bends only the phase that is read; the oscillator runs on undisturbed.
        const float read1 = fm ? fractionOf(phase1 + levels.fm * 0.9f * s2) : phase1;
        const float s1 = renderWave(settings.osc1Wave, read1, inc1, shape1, voice.osc1ModPhase[c]);

        const float m = (s1 * levels.osc1 + s2 * levels.osc2 + s1 * s2 * levels.ring) * settings.mixNorm;
        const float pan = settings.pan[c];
        out.left += (0.5f - 0.5f * pan) * m * 1.4142f;
        out.right += (0.5f + 0.5f * pan) * m * 1.4142f;
    }

    // Sub: a band-limited square an octave below oscillator 1, no unison detune.
    const float incSub = std::min(f1 * 0.5f * inverseRate, kBandLimit);
    voice.subPhase += incSub;
    if (voice.subPhase >= 1.0f)
        voice.subPhase -= 1.0f;
    const float sub = squareWave(voice.subPhase, incSub);
    const float noise = bipolarRandom(voice.rngState);
    const float centre = sub * levels.sub + noise * levels.noise * 0.7f;
    out.left += centre;
    out.right += centre;
    return out;
}

} // namespace velmora
