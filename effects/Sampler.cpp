#include "Sampler.h"

#include <cmath>

namespace velmora
{

void Sampler::prepare(double, int) noexcept {}

void Sampler::reset() noexcept
{
    holdCounter = 0.0f;
    heldLeft = 0.0f;
    heldRight = 0.0f;
}

void Sampler::crushSample(float& left, float& right, float crush) noexcept
{
    holdCounter += 1.0f;
    const float threshold = 1.0f + 14.0f * crush * crush;
    if (holdCounter >= threshold)
    {
        holdCounter -= threshold;
        const float steps = std::exp2(15.0f - 11.0f * crush); // the rounding grid is 1 / steps
        heldLeft = std::round(steps * left) / steps;
        heldRight = std::round(steps * right) / steps;
    }
    left = heldLeft;
    right = heldRight;
}

} // namespace velmora
