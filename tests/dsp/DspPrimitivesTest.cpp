// The shared primitives: the saturation curve, the delay-line reads and the
// wet/dry mix, against their formulas.
#include "dsp/CubicRead.h"
#include "dsp/DcBlocker.h"
#include "dsp/DelayLine.h"
#include "dsp/PhaseJump.h"
#include "dsp/RandomJump.h"
#include "dsp/SilenceWatch.h"
#include "dsp/SoftClip.h"
#include "dsp/WetDryMix.h"

#include "support/ReferenceRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace velmora
{
namespace
{

TEST(DspPrimitives, SoftClipIsTheRationalCurveHeldAtFullScale)
{
    for (float x : {0.0f, 0.1f, 0.5f, 1.0f, 2.0f, 2.9f})
    {
        const double xd = double(x);
        const double expected = xd * (xd * xd + 27.0) / (9.0 * xd * xd + 27.0);
        EXPECT_NEAR(softClip(x), expected, 1e-6);
        EXPECT_FLOAT_EQ(softClip(-x), -softClip(x));
    }
    EXPECT_EQ(softClip(3.0f), 1.0f);
    EXPECT_EQ(softClip(3.5f), 1.0f);
    EXPECT_EQ(softClip(-1e30f), -1.0f);
    EXPECT_NEAR((softClip(1e-4f) - softClip(-1e-4f)) / 2e-4f, 1.0f, 1e-5f);
}

TEST(DspPrimitives, CubicReadIsCatmullRomAndWraps)
{
    std::vector<float> line = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f, 25.0f};
    EXPECT_FLOAT_EQ(cubicRead(line, 2.0f), 4.0f);
    // Between 4 and 9 with neighbours 1 and 16: the spline of x^2 through them.
    EXPECT_NEAR(cubicRead(line, 2.5f), 6.25f, 1e-5f);
    // Wraps in both directions.
    EXPECT_FLOAT_EQ(cubicRead(line, -4.0f), 4.0f);
    EXPECT_FLOAT_EQ(cubicRead(line, 8.0f), 4.0f);
}

// A circular line read at any position gives what the same line, turned so
// that the position lies in its middle, gives: the reads next to the end
// (the next-to-last and last samples) reach round to the first samples and
// never past the end. The float just past the line holds something else.
TEST(DspPrimitives, CubicReadNearTheEndWrapsToTheFirstSamples)
{
    const std::vector<float> values = {7.0f, -3.0f, 2.0f, 11.0f, 5.0f, -6.0f, 1.0f, 9.0f};
    const int size = static_cast<int>(values.size());
    std::vector<float> line = values;
    line.push_back(-1000.0f); // beyond the line, in memory the vector still owns
    line.pop_back();
    ASSERT_GT(line.capacity(), line.size());
    for (int index = 0; index < size; ++index)
        for (const float fraction : {0.0f, 0.25f, 0.5f, 0.75f})
        {
            SCOPED_TRACE(::testing::Message() << "position " << float(index) + fraction);
            // The line turned so that this index lands on index 3.
            std::vector<float> turned(values.size());
            for (int k = 0; k < size; ++k)
                turned[std::size_t(k)] = values[std::size_t((k + index - 3 + size) % size)];
            EXPECT_FLOAT_EQ(cubicRead(line, float(index) + fraction), cubicRead(turned, 3.0f + fraction));
        }
    // At the next-to-last sample the spline runs through the last and the first.
    EXPECT_FLOAT_EQ(cubicRead(line, float(size - 2)), values[std::size_t(size - 2)]);
    EXPECT_NEAR(cubicRead(line, float(size - 2) + 0.5f),
                0.5f * (values[6] + values[7]) + 0.0625f * ((values[6] - values[5]) + (values[7] - values[0])), 1e-5f);
}

TEST(DspPrimitives, DelayLineReadsCountBackFromWhereTheyShould)
{
    DelayLine line;
    line.prepare(16);
    for (int i = 1; i <= 10; ++i)
    {
        line.put(float(i));
        // Distance 0 is the sample just put; a fraction lies on the straight line.
        EXPECT_EQ(line.newestRead(0.0f), float(i));
        if (i > 2)
        {
            EXPECT_FLOAT_EQ(line.newestRead(1.5f), float(i) - 1.5f);
        }
        line.advance();
    }
    // After a write, distance 1 is that sample; the cubic read of a ramp is the ramp.
    EXPECT_FLOAT_EQ(line.read(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(line.read(3.25f), 7.75f);
    // Distances are held to 1 .. length - 4.
    EXPECT_FLOAT_EQ(line.read(0.0f), 10.0f);
    EXPECT_FLOAT_EQ(line.read(100.0f), line.read(12.0f));
    line.clear();
    EXPECT_EQ(line.read(2.0f), 0.0f);
}

TEST(DspPrimitives, WetDryMixCrossesOverAtHalfMix)
{
    struct Case
    {
        float mix, enabled, width, gain;
        float wetGain, dryGain;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},  // dry only
        {0.25f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f}, // wet rising, dry full
        {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},  // both full
        {0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f}, // dry falling
        {1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},  // wet only, at half gain
        {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},  // switched off: the dry stays full
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mix " << c.mix << ", enabled " << c.enabled);
        float left = 0.3f, right = -0.2f;
        wetDryMix(0.5f, 0.1f, {c.width, c.mix, c.enabled, c.gain}, left, right);
        // Width 1 keeps the wet pair as it is.
        EXPECT_NEAR(left, c.gain * (c.wetGain * 0.5f + c.dryGain * 0.3f), 1e-6f);
        EXPECT_NEAR(right, c.gain * (c.wetGain * 0.1f + c.dryGain * -0.2f), 1e-6f);
    }
    // Width 0 leaves only the mid of the wet pair on both sides.
    float left = 0.0f, right = 0.0f;
    wetDryMix(0.5f, 0.1f, {0.0f, 1.0f, 1.0f, 1.0f}, left, right);
    EXPECT_FLOAT_EQ(left, 0.3f);
    EXPECT_FLOAT_EQ(right, 0.3f);
}

TEST(DspPrimitives, RandomJumpLandsWhereThatManyDrawsLand)
{
    for (std::uint32_t seed : {kRandomSeed, 1u, 0x80000000u, 0xDEADBEEFu})
        for (std::uint64_t draws : {0ull, 1ull, 2ull, 3ull, 31ull, 32ull, 513ull, 65536ull, 1000003ull})
        {
            std::uint32_t stepped = seed;
            for (std::uint64_t i = 0; i < draws; ++i)
                velmora::testing::referenceXorshift(stepped);
            std::uint32_t jumped = seed;
            jumpRandom(jumped, draws);
            EXPECT_EQ(jumped, stepped) << seed << " + " << draws;
        }
}

TEST(DspPrimitives, LineClearerZerosASliceAtATimeAndStopsWhenTold)
{
    std::vector<float> a(10, 1.0f);
    std::vector<float> b(7, 1.0f);
    LineClearer<2> clearer;
    clearer.add(a.data(), a.size());
    clearer.add(b.data(), b.size());
    clearer.start();
    clearer.clearSome(12); // all of a, two of b
    EXPECT_EQ(std::count(a.begin(), a.end(), 0.0f), 10);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0.0f), 2);
    EXPECT_TRUE(clearer.running);
    clearer.stop(); // woken: what it writes now must stay
    b.assign(7, 1.0f);
    clearer.clearSome(100);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0.0f), 0);
    clearer.start();
    clearer.clearSome(100);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0.0f), 7);
    EXPECT_FALSE(clearer.running);
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DspPrimitives, AdvancePhaseByLandsWhereThatManyStepsLandToTheBit)
{
    // The modulation rates of the effects at the usual sample rates, steps that
    // fall exactly halfway between two units of some power of two, steps lost
    // in rounding, and the odd ones out.
    std::vector<float> increments;
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (float hz : {0.31f, 0.55f, 0.9f, 1.13f, 6.3f, 20.0f, 1234.5f})
            increments.push_back(hz / rate);
    for (float odd : {3.0f * std::ldexp(1.0f, -26), std::ldexp(1.0f, -25), std::ldexp(1.0f, -30), 1e-30f, 0.0f, 0.25f,
                      0.5f, 0.999f, -1e-4f, std::numeric_limits<float>::quiet_NaN()})
        increments.push_back(odd);

    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> phases = {
        0.0f, 0.5f, 0.25f, std::nextafter(1.0f, 0.0f), std::nextafter(0.5f, 0.0f), 1e-20f, std::ldexp(1.0f, -17)};
    for (int i = 0; i < 12; ++i)
        phases.push_back(i % 2 == 0 ? unit(random) : std::ldexp(unit(random), -int(random() % 30)));

    for (float increment : increments)
        for (float start : phases)
            for (int count : {0, 1, 2, 255, 256, 4801, 30011})
            {
                float stepped = start;
                for (int i = 0; i < count; ++i)
                    stepped = advancePhase(stepped, increment);
                const float jumped = advancePhaseBy(start, increment, count);
                ASSERT_TRUE(sameBits(jumped, stepped) || (std::isnan(jumped) && std::isnan(stepped)))
                    << std::hexfloat << start << " + " << count << " x " << increment << ": " << jumped
                    << " instead of " << stepped;
            }
}

TEST(DspPrimitives, QuietRunCountsTheSilentSamplesUpToTheFirstSound)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int at;      // where the odd sample sits on the right; -1 for none
        float value; // what it is
        int run;     // the run when a NaN counts as sound
        int runNanSilent;
    };
    const Case cases[] = {
        {-1, 0.0f, 40, 40},
        {0, 0.5f, 0, 0},
        {7, -1e-9f, 7, 7},
        {8, kSilenceLevel, 8, 8},
        {9, std::nextafter(kSilenceLevel, 0.0f), 40, 40}, // just below the level is silence
        {39, 1.0f, 39, 39},
        {17, nan, 17, 40},
    };
    for (const Case& c : cases)
    {
        std::vector<float> left(40, 1e-12f), right(40, -1e-12f);
        if (c.at >= 0)
            right[static_cast<std::size_t>(c.at)] = c.value;
        EXPECT_EQ(quietRun(left.data(), right.data(), 40), c.run) << c.at;
        EXPECT_EQ(quietRun<NanIs::silence>(left.data(), right.data(), 40), c.runNanSilent) << c.at;
        // The same sound on the left.
        EXPECT_EQ(quietRun(right.data(), left.data(), 40), c.run) << c.at;
    }
    EXPECT_EQ(quietRun(nullptr, nullptr, 0), 0);
}

TEST(DspPrimitives, ASmootherHasSettledOnlyWhenAStepChangesNoBit)
{
    const float a = 0.01f;
    float s = 0.0f;
    EXPECT_FALSE(smootherSettled(s, 0.7f, a));
    int steps = 0;
    while (!smootherSettled(s, 0.7f, a) && steps < 100000)
    {
        s += (0.7f - s) * a;
        ++steps;
    }
    ASSERT_LT(steps, 100000);
    const float rested = s;
    for (int i = 0; i < 1000; ++i)
        s += (0.7f - s) * a;
    EXPECT_TRUE(sameBits(s, rested));
    // -0 steps to +0: the same value, another bit pattern.
    EXPECT_FALSE(smootherSettled(-0.0f, 0.0f, a));
    EXPECT_TRUE(smootherSettled(0.0f, 0.0f, a));
}

} // namespace
} // namespace velmora

namespace velmora
{
namespace
{

// A sine's amplitude after the DC blocker, settled, by correlation over whole cycles.
double blockedGain(double hz, double sampleRate)
{
    DcBlocker blocker;
    blocker.prepare(sampleRate, 512);
    const std::size_t settle = std::size_t(sampleRate * 2.0);
    const double cycles = std::max(40.0, std::round(hz * 0.5));
    const std::size_t span = std::size_t(std::round(cycles * sampleRate / hz));
    double c = 0.0, s = 0.0;
    for (std::size_t i = 0; i < settle + span; ++i)
    {
        const double phase = 2.0 * M_PI * hz * double(i) / sampleRate;
        float left = float(std::sin(phase));
        float right = -left;
        blocker.process(left, right);
        EXPECT_EQ(left, -right);
        if (i >= settle)
        {
            c += double(left) * std::cos(phase);
            s += double(left) * std::sin(phase);
        }
    }
    return 2.0 * std::hypot(c, s) / double(span);
}

TEST(DcBlocker, TakesTheOffsetAndLeavesTheAudioBand)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        // A first-order high-pass at 2 Hz: |H| = f / sqrt(f^2 + 2^2).
        for (double hz : {20.0, 50.0, 1000.0, 15000.0})
        {
            const double expectedDb = 20.0 * std::log10(hz / std::hypot(hz, 2.0));
            const double measuredDb = 20.0 * std::log10(blockedGain(hz, rate));
            EXPECT_NEAR(measuredDb, expectedDb, 0.01) << hz << " Hz";
            EXPECT_GT(measuredDb, -0.1) << hz << " Hz";
        }
        // A constant on either side is gone within a second.
        DcBlocker blocker;
        blocker.prepare(rate, 512);
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < int(rate); ++i)
        {
            left = 0.25f;
            right = -0.5f;
            blocker.process(left, right);
        }
        EXPECT_LT(std::abs(left), 1e-5f);
        EXPECT_LT(std::abs(right), 1e-5f);
        // Silence stays exactly silent; a tail dies away to exactly zero, not into denormals.
        blocker.reset();
        for (int i = 0; i < 1000; ++i)
        {
            left = right = 0.0f;
            blocker.process(left, right);
            ASSERT_EQ(left, 0.0f);
            ASSERT_EQ(right, 0.0f);
        }
        left = right = 1.0f;
        blocker.process(left, right);
        for (int i = 0; i < int(rate * 20); ++i)
        {
            left = right = 0.0f;
            blocker.process(left, right);
        }
        EXPECT_EQ(left, 0.0f);
        EXPECT_EQ(right, 0.0f);
    }
}

} // namespace
} // namespace velmora
