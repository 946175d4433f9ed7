#pragma once

namespace velmora
{

// The last step of every render: master gain, the soft clip that keeps the
// output within +-1, and the decaying peak for the level meter.
struct OutputStage
{
    // Applies one gain to the whole block in place and returns the new peak
    // level: the larger of the old one times 0.9 and this block's peak.
    static float process(float* left, float* right, int numSamples, float gain, float peakLevel) noexcept;
};

} // namespace velmora
