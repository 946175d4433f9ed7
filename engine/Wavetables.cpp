/*
 * Builds the oscillator's band-limited cycles by adding up sine harmonics. The Wavetables
 * constructor hands itself to buildWavetables, which asks harmonicAmplitude for the strength of
 * each harmonic and writes one normalised cycle per frame and level. getWavetables owns the shared
 * instance, so the cost of the build falls on its first caller.
 */
#include "Wavetables.h"

#include "dsp/DspMath.h"
#include "dsp/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora
{
namespace
{

// Bell curve over harmonic number: 1 at centre, 1/e at a distance of width, which must not be
// zero.
float bump(float h, float centre, float width)
{
    const float x = (h - centre) / width;
    return std::exp(-x * x);
}

} // namespace

Wavetables::Wavetables() noexcept
{
    buildWavetables(*this);
}

const Wavetables& getWavetables() noexcept
{
    // A function-local static in static storage: built once, even with two engines preparing at once.
    static const Wavetables tables;
    return tables;
}

float harmonicAmplitude(int frame, int harmonic) noexcept
{
    const int h = harmonic;
    const float hf = static_cast<float>(h);
    switch (frame)
    {
    case 0: // octaves only
        switch (h)
        {
        case 1:
            return 1.0f;
        case 2:
            return 0.5f;
        case 4:
            return 0.35f;
        case 8:
            return 0.25f;
        case 16:
            return 0.12f;
        default:
            return 0.0f;
        }
    case 1:
        if (h == 2)
            return 0.3f;
        return (h % 2 == 1 && h <= 11) ? 1.0f / hf : 0.0f;
    case 2: // a peak around the 6th harmonic
        // The 6th gets 2.75 / 6, about 0.46, and so outweighs the fundamental at about 0.30.
        return (2.5f * bump(hf, 6.0f, 2.5f) + 0.25f) / hf;
    case 3: // peaks around the 2nd and the 13th
        return (3.0f * bump(hf, 13.0f, 3.0f) + 2.0f * bump(hf, 2.0f, 0.8f) + 0.35f) / hf;
    case 4:
        return h % 3 == 0 ? 0.0f : 1.0f / hf;
    case 5: // hollow, mostly odd, a peak around the 21st
        return (1.5f * bump(hf, 21.0f, 6.0f) + 1.0f) * (h % 2 == 1 ? 1.0f : 0.15f) / hf;
    case 6:
        switch (h)
        {
        case 1:
        case 3:
        case 9:
            return 1.0f / std::sqrt(hf);
        case 5:
        case 7:
        case 13:
        case 17:
        case 23:
            // The minus sign flips the phase of these harmonics; their level follows the same
            // 1/sqrt(h) curve.
            return -1.0f / std::sqrt(hf);
        default:
            return 0.0f;
        }
    case 7:
    {
        // A fixed random sign per frame and harmonic.
        std::uint32_t x = static_cast<std::uint32_t>(frame) * 7919u + static_cast<std::uint32_t>(h) * 104729u;
        return ((nextRandom(x) & 1u) != 0 ? 1.0f : -1.0f) / std::pow(hf, 0.7f);
    }
    default:
        return 0.0f;
    }
}

void buildWavetables(Wavetables& tables) noexcept
{
    constexpr double kTwoPiDouble = 6.283185307179586476925286766559;
    for (int frame = 0; frame < Wavetables::kFrames; ++frame)
        for (int level = 0; level < Wavetables::kLevels; ++level)
        {
            float* cycle = tables.cycle(frame, level);
            // Harmonics are accumulated with +=, so a rebuild must start from silence.
            std::fill(cycle, cycle + Wavetables::kCycle, 0.0f);
            // Level 0 sums 256 harmonics, level 3 sums 32 and level 8 only the fundamental.
            const int harmonics = std::max(256 >> level, 1);
            for (int h = 1; h <= harmonics; ++h)
            {
                const float a = harmonicAmplitude(frame, h);
                if (a == 0.0f)
                    continue;
                // Rotation recurrence: one cos and sin for the step, then multiply-adds.
                const double step = kTwoPiDouble * h / Wavetables::kCycle;
                const double c = std::cos(step), s = std::sin(step);
                // (re, im) is the cosine and sine of n * step, so each harmonic starts at zero.
                // Doubles keep rounding drift small over the 2048 rotations.
                double re = 1.0, im = 0.0;
                for (int n = 0; n < Wavetables::kCycle; ++n)
                {
                    cycle[n] += a * static_cast<float>(im);
                    // Held aside because im still needs the old re.
                    const double nextRe = re * c - im * s;
                    im = re * s + im * c;
                    re = nextRe;
                }
            }
            // The floor avoids dividing by zero when a frame has no harmonics.
            float peak = 1e-6f;
            for (int n = 0; n < Wavetables::kCycle; ++n)
                peak = std::max(peak, std::abs(cycle[n]));
            // Each level is scaled by its own peak, so a harmonic's gain can differ between levels
            // of one frame.
            for (int n = 0; n < Wavetables::kCycle; ++n)
                cycle[n] /= peak;
        }
}

} // namespace velmora
