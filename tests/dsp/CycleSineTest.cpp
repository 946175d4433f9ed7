// The sweeps' sine: how close it stays to the sine, where it is exact, and
// what it makes of phases outside one cycle and of values that are not numbers.
#include "dsp/CycleSine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora
{
namespace
{

double trueSine(float cycles)
{
    return std::sin(2.0 * 3.14159265358979323846 * static_cast<double>(cycles));
}

// The table's spacing bounds the straight line between its points to
// (2 pi / 4096)^2 / 8 = 2.94e-7 from the sine; the points' and the read's
// roundings add at most 9e-8.
constexpr double kTolerance = 3.9e-7;

TEST(CycleSine, StaysWithinItsBoundOfTheSineOverEveryPhase)
{
    // Every 2^-22 of a cycle: all the fractions a point's neighbourhood holds,
    // the points themselves included.
    double worst = 0.0;
    for (int n = 0; n < (1 << 22); ++n)
    {
        const float x = static_cast<float>(n) / static_cast<float>(1 << 22);
        worst = std::max(worst, std::abs(static_cast<double>(cycleSine(x)) - trueSine(x)));
    }
    EXPECT_LE(worst, kTolerance);
    EXPECT_GT(worst, 2.0e-7); // it is the line between the points that is measured
}

TEST(CycleSine, PhasesBeyondOneCycleAndBelowZeroWrapAsTheSineDoes)
{
    const float phases[] = {1.0f,     1.25f,   1.37f, 2.9999f, 17.3f,   1000.123f, -0.25f,
                            -1.0e-9f, -0.001f, -0.5f, -3.7f,   -250.6f, 65536.75f};
    for (const float x : phases)
        EXPECT_NEAR(cycleSine(x), trueSine(x), kTolerance) << x;
}

TEST(CycleSine, QuarterCyclesAreExactAndSomethingNotANumberStaysSo)
{
    const struct
    {
        float x;
        float sine;
    } exact[] = {{0.0f, 0.0f}, {0.25f, 1.0f},   {0.5f, 0.0f},  {0.75f, -1.0f},
                 {1.0f, 0.0f}, {-0.25f, -1.0f}, {3.75f, -1.0f}};
    for (const auto& row : exact)
        EXPECT_EQ(cycleSine(row.x), row.sine) << row.x;

    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : {std::numeric_limits<float>::quiet_NaN(), inf, -inf})
        EXPECT_TRUE(std::isnan(cycleSine(x))) << x;
}

} // namespace
} // namespace velmora
