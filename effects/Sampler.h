#pragma once

namespace velmora
{

struct SamplerSettings
{
    float crush = 0.0f; // 0..1; 0.001 or less passes the sound untouched
};

// Early-sampler grit on the dry voice sum: each value is held for 1 to 15
// samples (a lower sample rate, on a fractional grid) and rounded to a coarse
// step (15 down to 4 bits). No filters, no dither.
class Sampler
{
public:
    // Nothing to size: the grit works in samples, whatever the rate.
    void prepare(double sampleRate, int maxBlockSize) noexcept;
    void reset() noexcept;

    // One sample in place; switched off, without a call.
    void process(float& left, float& right, const SamplerSettings& settings) noexcept
    {
        if (!(settings.crush <= 0.001f))
            crushSample(left, right, settings.crush);
    }

    // Whether silence in comes out as silence: switched off, or holding silence.
    bool holdsSilence(const SamplerSettings& settings) const noexcept;
    // count samples of silence in, when holdsSilence(): silence out, and the
    // hold clock runs on as it would sample by sample.
    void skipSilence(int count, const SamplerSettings& settings) noexcept;

    float holdCounter = 0.0f; // samples since the held value was taken
    float heldLeft = 0.0f;
    float heldRight = 0.0f;

private:
    void crushSample(float& left, float& right, float crush) noexcept;
    static float holdSamples(float crush) noexcept { return 1.0f + 14.0f * crush * crush; }
    // One sample of the hold clock; true when it takes a new value.
    bool tick(float threshold) noexcept
    {
        holdCounter += 1.0f;
        if (holdCounter < threshold)
            return false;
        holdCounter -= threshold;
        return true;
    }
};

} // namespace velmora
