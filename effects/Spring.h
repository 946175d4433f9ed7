#pragma once

#include "dsp/DelayLine.h"

#include <array>

namespace velmora
{

// One spring: a dispersive all-pass chain and a short modulated line in a
// feedback loop, which gives the chirp and the drip.
struct SpringChannel
{
    DelayLine line; // 60 ms plus 4 samples
    std::array<float, 48> allpassStates{};
    float damping = 0.0f;
    float outputLow = 0.0f;
    float inputLow = 0.0f;
    float length = 1000.0f; // main read distance in samples
    float feedback = 0.0f;
};

struct SpringSettings
{
    float tone = 0.5f;
    float decaySeconds = 2.2f; // the tail length T60, already limited to 0.2 .. 20 s
};

// Two independent springs, left and right, for the SPRING reverb type. The
// reverb gives it the signal after its pre-delay and low cut.
class Spring
{
public:
    // Sizes and clears both springs; the modulation phase and the write
    // indices keep running.
    void prepare(double newSampleRate, int maxBlockSize);
    // Silence and the starting phase.
    void reset() noexcept;

    // Adds 1.4 times each spring's output to its side of the block, in place.
    // Returns the largest magnitude written into or read from the springs.
    float process(float* left, float* right, int numSamples, const SpringSettings& settings) noexcept;

    // Zeros the filter and all-pass states (not the lines), for a reverb that
    // goes to sleep on near-silence.
    void silence() noexcept;

    // Loop gain per pass: 60 dB over the decay time, per 40 ms, kept within 0.55 .. 0.97.
    static float loopGain(float decaySeconds) noexcept;

    bool prepared = false;
    float sampleRate = 48000.0f;
    float phase = 0.0f;
    std::array<SpringChannel, 2> channels{};
};

} // namespace velmora
