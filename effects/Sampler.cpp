#include "Sampler.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora
{

void Sampler::prepare(double, int) noexcept {}

void Sampler::reset() noexcept
{
    holdCounter = 0.0f;
    heldLeft = 0.0f;
    heldRight = 0.0f;
}

bool Sampler::holdsSilence(const SamplerSettings& settings) const noexcept
{
    if (settings.crush <= 0.001f)
        return true;
    // +0.0 to the bit: a held -0.0 would come out as -0.0.
    std::uint32_t bitsLeft = 0;
    std::uint32_t bitsRight = 0;
    std::memcpy(&bitsLeft, &heldLeft, sizeof bitsLeft);
    std::memcpy(&bitsRight, &heldRight, sizeof bitsRight);
    return (bitsLeft | bitsRight) == 0;
}

void Sampler::skipSilence(int count, const SamplerSettings& settings) noexcept
{
    if (settings.crush <= 0.001f)
        return;
    // Each value taken from silence is silence again: only the clock moves.
    const float threshold = holdSamples(settings.crush);
    for (int k = 0; k < count; ++k)
        tick(threshold);
}

void Sampler::crushSample(float& left, float& right, float crush) noexcept
{
    if (tick(holdSamples(crush)))
    {
        const float steps = std::exp2(15.0f - 11.0f * crush); // the rounding grid is 1 / steps
        heldLeft = std::round(steps * left) / steps;
        heldRight = std::round(steps * right) / steps;
    }
    left = heldLeft;
    right = heldRight;
}

} // namespace velmora
