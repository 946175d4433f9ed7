#pragma once

#include "dsp/DspMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora
{

// 2^exponent as a double, built from its bits: exact, and without a call.
inline double powerOfTwo(int exponent) noexcept
{
    const std::uint64_t bits = static_cast<std::uint64_t>(exponent + 1023) << 52;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The phase after count calls of advancePhase(phase, increment), to the bit,
// in a few steps per power of two the phase passes instead of one per call.
//
// Between two powers of two, 2^(e-1) <= phase < 2^e, a float is a whole
// multiple of u = 2^(e-24), so phase + increment rounds to phase plus the
// same whole number of u each time, as long as the sum stays below 2^e and
// increment / u is not exactly halfway between two whole numbers (where the
// rounding would depend on the phase). Those stretches are taken in one
// jump; the steps near a power of two, the wrap at 1 and anything unusual
// (no increment, tiny or out-of-range values) go one call at a time.
inline float advancePhaseBy(float phase, float increment, int count) noexcept
{
    constexpr float kSmallestNormal = 1.17549435e-38f;
    while (count > 0)
    {
        const float next = phase + increment;
        if (phase >= kSmallestNormal && phase < 1.0f && increment >= kSmallestNormal)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &phase, sizeof bits);
            const int exponent = static_cast<int>((bits >> 23) & 0xffu) - 126; // phase < 2^exponent
            const double top = powerOfTwo(exponent);
            const double unit = powerOfTwo(exponent - 24);
            const double steps = static_cast<double>(increment) * powerOfTwo(24 - exponent); // increment / unit
            if (static_cast<double>(next) < top && steps - std::floor(steps) != 0.5)
            {
                // One call moves the phase by exactly step, from here up to
                // the limit below 2^exponent, with a margin of one unit to spare.
                const double step = static_cast<double>(next) - static_cast<double>(phase);
                if (step == 0.0)
                    return phase; // the increment is lost in rounding: the phase stands still
                const double limit = top - static_cast<double>(increment) - 2.0 * unit;
                // All the calls at once where they stay below the limit (most
                // jumps): whole units below 2^49, the sum is exact.
                if (count <= (1 << 24))
                {
                    const double end = static_cast<double>(phase) + static_cast<double>(count) * step;
                    if (end <= limit)
                        return static_cast<float>(end);
                }
                const double room = std::floor((limit - static_cast<double>(phase)) / step);
                if (room >= 1.0)
                {
                    const int jump = room < static_cast<double>(count) ? static_cast<int>(room) : count;
                    phase = static_cast<float>(static_cast<double>(phase) + static_cast<double>(jump) * step);
                    count -= jump;
                    continue;
                }
            }
        }
        phase = advancePhase(phase, increment);
        --count;
    }
    return phase;
}

} // namespace velmora
