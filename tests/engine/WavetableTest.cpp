// The WAVE oscillator's table: harmonic rules, band-limits, normalisation,
// level choice and the lookup's interpolation and crossfade.
#include "engine/Wavetables.h"
#include "support/Spectrum.h"

#include "support/ReferenceRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmora
{
namespace
{

constexpr int kCycle = Wavetables::kCycle;

std::vector<double> harmonicMagnitudes(const float* cycle)
{
    std::vector<std::complex<double>> data(cycle, cycle + kCycle);
    velmora::testing::fft(data);
    std::vector<double> magnitudes(kCycle / 2 + 1);
    for (std::size_t h = 0; h < magnitudes.size(); ++h)
        magnitudes[h] = 2.0 * std::abs(data[h]) / kCycle;
    return magnitudes;
}

TEST(Wavetables, HarmonicAmplitudesFollowEachFramesRecipe)
{
    struct Case
    {
        int frame;
        int harmonic;
        double amplitude;
    };
    auto hashSign = [](int f, int h)
    {
        // The sign is the lowest bit of one draw from the seed f * 7919 + h * 104729.
        std::uint32_t x = std::uint32_t(f) * 7919u + std::uint32_t(h) * 104729u;
        return (velmora::testing::referenceXorshift(x) & 1u) ? 1.0 : -1.0;
    };
    const Case cases[] = {
        {0, 1, 1.0},
        {0, 2, 0.5},
        {0, 3, 0.0},
        {0, 4, 0.35},
        {0, 8, 0.25},
        {0, 16, 0.12},
        {0, 32, 0.0},
        {1, 1, 1.0},
        {1, 2, 0.3},
        {1, 11, 1.0 / 11.0},
        {1, 13, 0.0},
        {1, 4, 0.0},
        {2, 6, (2.5 + 0.25) / 6.0},
        {2, 1, (2.5 * std::exp(-4.0) + 0.25)},
        {3, 13, (3.0 + 2.0 * std::exp(-std::pow(11.0 / 0.8, 2)) + 0.35) / 13.0},
        {3, 2, (3.0 * std::exp(-std::pow(11.0 / 3.0, 2)) + 2.0 + 0.35) / 2.0},
        {4, 3, 0.0},
        {4, 5, 0.2},
        {4, 9, 0.0},
        {5, 21, 2.5 / 21.0},
        {5, 20, (1.5 * std::exp(-1.0 / 36.0) + 1.0) * 0.15 / 20.0},
        {6, 1, 1.0},
        {6, 9, 1.0 / 3.0},
        {6, 5, -1.0 / std::sqrt(5.0)},
        {6, 23, -1.0 / std::sqrt(23.0)},
        {6, 2, 0.0},
        {7, 1, hashSign(7, 1)},
        {7, 10, hashSign(7, 10) / std::pow(10.0, 0.7)},
        {7, 255, hashSign(7, 255) / std::pow(255.0, 0.7)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(harmonicAmplitude(c.frame, c.harmonic), c.amplitude, 1e-6 * std::max(1.0, std::abs(c.amplitude)))
            << "frame " << c.frame << ", harmonic " << c.harmonic;
}

TEST(Wavetables, EachLevelHoldsItsHarmonicsOnlyAtPeakOne)
{
    const Wavetables& tables = getWavetables();
    for (int frame = 0; frame < Wavetables::kFrames; ++frame)
        for (int level = 0; level < Wavetables::kLevels; ++level)
        {
            SCOPED_TRACE(::testing::Message() << "frame " << frame << ", level " << level);
            const float* cycle = tables.cycle(frame, level);
            float peak = 0.0f;
            for (int n = 0; n < kCycle; ++n)
                peak = std::max(peak, std::abs(cycle[n]));
            EXPECT_FLOAT_EQ(peak, 1.0f);

            const auto magnitudes = harmonicMagnitudes(cycle);
            const int limit = std::max(256 >> level, 1);
            double strongest = 0.0, beyond = 0.0;
            for (int h = 1; h <= kCycle / 2; ++h)
            {
                if (h <= limit)
                    strongest = std::max(strongest, magnitudes[std::size_t(h)]);
                else
                    beyond = std::max(beyond, magnitudes[std::size_t(h)]);
            }
            EXPECT_LT(beyond, strongest * 1e-5);
            // The harmonics present follow the frame's rule (relative to the fundamental).
            for (int h = 2; h <= std::min(limit, 40); ++h)
            {
                const double expected = std::abs(harmonicAmplitude(frame, h) / harmonicAmplitude(frame, 1));
                EXPECT_NEAR(magnitudes[std::size_t(h)] / magnitudes[1], expected, 1e-4) << "harmonic " << h;
            }
        }
}

TEST(Wavetables, TopLevelIsOneSineSignedByTheFundamental)
{
    const Wavetables& tables = getWavetables();
    for (int frame = 0; frame < Wavetables::kFrames; ++frame)
    {
        const double sign = harmonicAmplitude(frame, 1) < 0.0f ? -1.0 : 1.0;
        const float* cycle = tables.cycle(frame, 8);
        for (int n = 0; n < kCycle; n += 7)
            ASSERT_NEAR(cycle[n], sign * std::sin(2.0 * M_PI * n / kCycle), 2e-6) << "frame " << frame << ", n " << n;
    }
}

TEST(Wavetables, LevelKeepsHarmonicsBelowFortyFivePercent)
{
    struct Case
    {
        float dt;
        int level;
    };
    const Case cases[] = {
        {440.0f / 48000.0f, 3},                       // 0.45 / dt = 49.1: 32 harmonics
        {1e-5f, 0},                                   // very low notes: all 256
        {0.45f / 256.0f, 0},                          // exactly at the limit
        {0.45f / 255.0f, 1},                          //
        {0.2251f, 8},                                 // above 0.225: the fundamental alone
        {0.45f, 8},                                   //
        {0.0f, 0},                                    //
        {27.5f / 44100.0f, 0},                        // the lowest A
        {4186.0f / 44100.0f, 6},                      // the highest C: 0.45 / 0.0949 = 4.7 -> 4 harmonics
        {-0.01f, 0},                                  // a negative step reads as the lowest
        {1.0f, 8},                                    //
        {std::numeric_limits<float>::quiet_NaN(), 8}, // no limit to meet: the fundamental alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(wavetableLevel(c.dt), c.level) << c.dt;
}

TEST(Wavetables, LookupInterpolatesCrossfadesAndWraps)
{
    const Wavetables& tables = getWavetables();
    const float dt = 1e-4f; // level 0
    const float t = 100.25f / kCycle;
    auto at = [&](int frame, float position)
    {
        const float* cycle = tables.cycle(frame, 0);
        const int i = int(position);
        const float frac = position - float(i);
        return cycle[i] + (cycle[(i + 1) % kCycle] - cycle[i]) * frac;
    };
    EXPECT_FLOAT_EQ(readWavetable(tables, t, dt, 0.0f), at(0, 100.25f));
    EXPECT_FLOAT_EQ(readWavetable(tables, t, dt, 1.0f), at(7, 100.25f));
    EXPECT_FLOAT_EQ(readWavetable(tables, t, dt, 0.5f), 0.5f * (at(3, 100.25f) + at(4, 100.25f)));
    EXPECT_NEAR(readWavetable(tables, t, dt, 0.75f), at(5, 100.25f) + (at(6, 100.25f) - at(5, 100.25f)) * 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(readWavetable(tables, t, dt, 2.0f), at(7, 100.25f)); // shape limited to 0..1

    // Just below a whole cycle: between the last sample and the first.
    const float* cycle = tables.cycle(2, 0);
    const float nearEnd = 2047.5f / kCycle;
    EXPECT_NEAR(readWavetable(tables, nearEnd, dt, 2.0f / 7.0f), 0.5f * (cycle[2047] + cycle[0]), 1e-4);
}

} // namespace
} // namespace velmora
