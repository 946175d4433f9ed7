// The shared primitives: the saturation curve, the delay-line reads and the
// wet/dry mix, against their formulas.
#include "dsp/CubicRead.h"
#include "dsp/DelayLine.h"
#include "dsp/SoftClip.h"
#include "dsp/WetDryMix.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
} // namespace velmora
