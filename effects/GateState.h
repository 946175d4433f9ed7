#pragma once

#include "ReverbUnit.h"

#include <vector>

namespace velmora
{

struct GateSettings
{
    ReverbParams plate;        // what the plate behind the gate is asked to do
    float decaySeconds = 2.2f; // sets the hold: 12 % of it, 0.08 .. 1 s
    float mix = 0.0f;          // sets the level: wet gain mix * 1.6
};

// The gated reverb: a full-wet plate on copies of the block, let through by a
// gate that the dry signal opens, holds and closes, the cut-off drum room.
class GateState
{
public:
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
    void prepare(double newSampleRate, int maxBlockSize);
    // A closed gate with nothing held.
    void reset() noexcept;

    // Adds the gated plate to the block in place.
    void process(float* left, float* right, int numSamples, ReverbUnit& plate, const GateSettings& settings) noexcept;

    bool prepared = false;
    float sampleRate = 48000.0f;
};

} // namespace velmora
