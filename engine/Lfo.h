#pragma once

#include "dsp/CycleSine.h"
#include "dsp/DspMath.h"
#include "dsp/Random.h"

#include <cmath>
#include <cstdint>

namespace velmora
{

enum class LfoShape : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
    sampleHold = 4
};

// What the LFO runs at in one block.
struct LfoSettings
{
    float increment = 0.0f; // cycles per sample
    int shape = 0;          // SIN, TRI, SAW, SQR, S&H
};

// The settings from the Shape, Sync and Rate knobs at a tempo and rate.
LfoSettings makeLfoSettings(float shapeValue, float syncValue, float rateHz, float tempoBpm, float sampleRate) noexcept;

// The LFO every voice shares: one of five shapes, free or synced to the
// tempo. A new held value is drawn every cycle from the shared generator,
// whatever the shape, so that switching to S&H mid-note finds one waiting.
// Square and S&H round their edges a little.
class Lfo
{
public:
    void prepare(float sampleRate, int maxBlock) noexcept;
    void reset() noexcept;

    // One sample; returns the new value, -1..1. Inline: it runs every sample.
    float process(const LfoSettings& settings, std::uint32_t& generator) noexcept;

    // Moves on by count samples exactly as count calls of process() would:
    // the phase, every draw from the generator and the value, to the bit.
    // SIN, TRI and SAW jump to the last few samples and step those; SQR and
    // S&H glide towards their value and step every sample (no sine to work out).
    void skip(const LfoSettings& settings, std::uint32_t& generator, int count) noexcept;

    float phase() const noexcept { return phaseNow; }
    float value() const noexcept { return valueNow; }
    float held() const noexcept { return heldNow; }

private:
    // The phase moves one sample on; a wrap draws the next held value.
    void stepPhase(float increment, std::uint32_t& generator) noexcept
    {
        phaseNow += increment;
        if (phaseNow >= 1.0f)
        {
            phaseNow -= std::floor(phaseNow);
            heldNow = bipolarRandom(generator);
        }
    }
    // The shape's value at the present phase, and how far the output moves
    // towards it in one sample.
    float shapeValue(int shape, float& slew) const noexcept;
    // The phase and the draws of count samples, in jumps away from the wraps.
    void advancePhaseOnly(float increment, std::uint32_t& generator, int count) noexcept;

    float phaseNow = 0.0f;
    float valueNow = 0.0f;
    float heldNow = 0.0f;
};

inline float Lfo::shapeValue(int shape, float& slew) const noexcept
{
    float raw = heldNow;
    slew = 0.05f;
    switch (static_cast<LfoShape>(shape))
    {
    case LfoShape::sine:
        raw = cycleSine(phaseNow);
        slew = 1.0f;
        break;
    case LfoShape::triangle:
        raw = 1.0f - 4.0f * std::abs(phaseNow - 0.5f);
        slew = 1.0f;
        break;
    case LfoShape::saw:
        raw = 1.0f - 2.0f * phaseNow;
        slew = 1.0f;
        break;
    case LfoShape::square:
        raw = phaseNow < 0.5f ? 1.0f : -1.0f;
        break;
    case LfoShape::sampleHold:
        break;
    }
    return raw;
}

inline float Lfo::process(const LfoSettings& settings, std::uint32_t& generator) noexcept
{
    stepPhase(settings.increment, generator);
    float slew = 1.0f;
    const float raw = shapeValue(settings.shape, slew);
    valueNow += (raw - valueNow) * slew;
    return valueNow;
}

} // namespace velmora
