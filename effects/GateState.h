#pragma once

#include "ReverbUnit.h"

#include <vector>

namespace velmora
{

// The gated reverb: a full-wet plate on copies of the block, let through by a
// gate that the dry signal opens, holds and closes, the cut-off drum room.
struct GateState
{
    std::vector<float> gateWetLeft; // copies for the plate, sized in prepare
    std::vector<float> gateWetRight;
    float envelope = 0.0f;  // peak follower of the dry signal
    float holdCount = 0.0f; // samples the gate stays open after the peak falls
    float gateGain = 0.0f;
    float peakDecay = 0.99f;
    float attackCoeff = 0.1f;
    float releaseCoeff = 0.01f;

    // Sizes the copies and sets the 10 ms peak decay, 1 ms attack and 25 ms
    // release; the follower, hold and gain keep their values.
    void prepare(float sampleRate, int maxBlockSize);

    // Adds the gated plate to the block in place. decaySeconds sets the hold
    // (12 % of it, 0.08 .. 1 s) and mix the level (wet gain mix * 1.6).
    void process(float* left, float* right, int numSamples, ReverbUnit& plate, const ReverbParams& plateParams,
                 float decaySeconds, float mix, float sampleRate) noexcept;
};

} // namespace velmora
