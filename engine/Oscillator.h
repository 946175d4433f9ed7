#pragma once

#include "Voice.h"
#include "Wavetables.h"
#include "dsp/DspMath.h"
#include "dsp/Random.h"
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
        return (blepSaw(t, dt) + shape * blepSaw(wrapBelowTwo(t + h), dt)) / (1.0f + h);
    }
    case WaveType::pulse:
    {
        const float w = 0.5f - 0.45f * shape; // duty 50 % down to 5 %
        return (t < w ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(wrapAboveMinusOne(t - w), dt) - (2.0f * w - 1.0f);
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
// note units), advancing the voice's phases and noise generator. Inline: it
// runs per voice and sample.
inline StereoSample renderOscillators(Voice& voice, const OscillatorSettings& settings, const MixLevels& levels,
                                      float pitch, float shapeMod, float sampleRate) noexcept
{
    const float shape1 = std::clamp(settings.osc1Shape + shapeMod, 0.0f, 1.0f);
    const float shape2 = std::clamp(settings.osc2Shape + shapeMod, 0.0f, 1.0f);
    const float f1 = 440.0f * std::exp2((pitch + settings.osc1Offset - 69.0f) / 12.0f);
    const float f2 = 440.0f * std::exp2((pitch + settings.osc2Offset - 69.0f) / 12.0f);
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
    const float sub = (voice.subPhase < 0.5f ? 1.0f : -1.0f) + polyBlep(voice.subPhase, incSub) -
                      polyBlep(wrapAboveMinusOne(voice.subPhase - 0.5f), incSub);
    const float noise = bipolarRandom(voice.rngState);
    const float centre = sub * levels.sub + noise * levels.noise * 0.7f;
    out.left += centre;
    out.right += centre;
    return out;
}

} // namespace velmora
