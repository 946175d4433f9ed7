#pragma once

#include <cstdint>

namespace velmora
{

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

    // One sample; returns the new value, -1..1.
    float process(const LfoSettings& settings, std::uint32_t& generator) noexcept;

    float phase() const noexcept { return phaseNow; }
    float value() const noexcept { return valueNow; }
    float held() const noexcept { return heldNow; }

private:
    float phaseNow = 0.0f;
    float valueNow = 0.0f;
    float heldNow = 0.0f;
};

} // namespace velmora
