#include "OutputStage.h"

#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void OutputStage::prepare(double, int) noexcept {}

void OutputStage::reset() noexcept
{
    peakLevel = 0.0f;
}

float OutputStage::process(float* left, float* right, int numSamples, const OutputSettings& settings) noexcept
{
    const float gain = settings.gain;
    float blockPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = softClip(gain * left[i]);
        right[i] = softClip(gain * right[i]);
        blockPeak = std::max(blockPeak, std::max(std::abs(left[i]), std::abs(right[i])));
    }
    peakLevel = std::max(peakLevel * 0.9f, blockPeak);
    return peakLevel;
}

} // namespace velmora
