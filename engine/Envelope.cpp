#include "Envelope.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

// The attack aims at 1.3 so that it reaches 1 after exactly the attack time:
// 1 - 1/1.3 = 1/4.333333.
constexpr double kAttackRatio = 4.333333;
// Decay and release aim 0.0001 beyond their end: the distance shrinks by 10001.
constexpr double kFallRatio = 10001.0;

// exp(-ln(ratio) / samples), worked out in double and kept as the nearest float:
// near 1 every bit of the coefficient matters for long times.
float fallCoefficient(double ratio, float seconds, float minimum, float sampleRate) noexcept
{
    const double samples = static_cast<double>(std::max(minimum, seconds)) * static_cast<double>(sampleRate);
    return static_cast<float>(std::exp(-std::log(ratio) / samples));
}

bool changed(float value, float cached) noexcept
{
    return !(value == cached); // NaN counts as changed
}

} // namespace

void Envelope::reset(float newSampleRate) noexcept
{
    *this = Envelope();
    sampleRate = newSampleRate;
}

void Envelope::update(float attackTime, float decayTime, float sustainLevel, float releaseTime) noexcept
{
    if (changed(attackTime, cachedAttack))
    {
        cachedAttack = attackTime;
        attackCoeff = fallCoefficient(kAttackRatio, attackTime, 0.0005f, sampleRate);
        attackBase = (1.0f - attackCoeff) * kAttackTarget;
    }
    if (changed(decayTime, cachedDecay))
    {
        cachedDecay = decayTime;
        decayCoeff = fallCoefficient(kFallRatio, decayTime, 0.001f, sampleRate);
    }
    if (changed(releaseTime, cachedRelease))
    {
        cachedRelease = releaseTime;
        releaseCoeff = fallCoefficient(kFallRatio, releaseTime, 0.001f, sampleRate);
    }
    sustain = sustainLevel;
}

} // namespace velmora
