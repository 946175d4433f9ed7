#include "OutputStage.h"

#include "SoftClip.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

float OutputStage::process(float* left, float* right, int numSamples, float gain, float peakLevel) noexcept
{
    float blockPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = softClip(gain * left[i]);
        right[i] = softClip(gain * right[i]);
        blockPeak = std::max(blockPeak, std::max(std::abs(left[i]), std::abs(right[i])));
    }
    return std::max(peakLevel * 0.9f, blockPeak);
}

} // namespace velmora
