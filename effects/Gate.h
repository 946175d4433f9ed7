#pragma once

namespace velmora
{

struct GateSettings
{
    float decaySeconds = 2.2f; // sets the hold: 12 % of it, 0.08 .. 1 s
    float mix = 0.0f;          // sets the level: wet gain mix * 1.6
};

// The gate of the gated reverb: it lets a full-wet plate through while the
// dry signal opens it, holds it and lets it close, the cut-off drum room.
// The reverb owns it and hands it the plate's output as a plain buffer.
class Gate
{
public:
    // Sets the 10 ms peak decay, 1 ms attack and 25 ms release; the follower,
    // hold and gain keep their values.
    void prepare(double newSampleRate, int maxBlockSize) noexcept;
    // A closed gate with nothing held.
    void reset() noexcept;

    // Adds the gated wet signal to the block in place; the dry block opens
    // the gate.
    void process(float* left, float* right, const float* wetLeft, const float* wetRight, int numSamples,
                 const GateSettings& settings) noexcept;

    float gain() const noexcept { return gateGain; }

private:
    float envelope = 0.0f;  // peak follower of the dry signal
    float holdCount = 0.0f; // samples the gate stays open after the peak falls
    float gateGain = 0.0f;
    float peakDecay = 0.99f;
    float attackCoeff = 0.1f;
    float releaseCoeff = 0.01f;
    float sampleRate = 48000.0f;
};

} // namespace velmora
