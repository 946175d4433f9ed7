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

void Envelope::prepare(float newSampleRate, int) noexcept
{
    *this = Envelope();
    rate = newSampleRate;
}

void Envelope::reset() noexcept
{
    prepare(rate, 0);
}

void Envelope::update(const EnvelopeSettings& settings) noexcept
{
    if (changed(settings.attack, cachedAttack))
    {
        cachedAttack = settings.attack;
        coeffs.attack = fallCoefficient(kAttackRatio, settings.attack, 0.0005f, rate);
        coeffs.attackBase = (1.0f - coeffs.attack) * kAttackTarget;
    }
    if (changed(settings.decay, cachedDecay))
    {
        cachedDecay = settings.decay;
        coeffs.decay = fallCoefficient(kFallRatio, settings.decay, 0.001f, rate);
    }
    if (changed(settings.release, cachedRelease))
    {
        cachedRelease = settings.release;
        coeffs.release = fallCoefficient(kFallRatio, settings.release, 0.001f, rate);
    }
    sustain = settings.sustain;
}

} // namespace velmora
