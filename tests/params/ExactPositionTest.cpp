// The search for the travel position that reads a value back exactly, on a
// skewed travel worked out in single precision like a host's.
#include "params/ExactPosition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace velmora
{
namespace
{

struct SkewedTravel
{
    float start = 20.0f;
    float end = 20000.0f;
    float skew = 0.2f;

    float toPosition(float value) const
    {
        const float proportion = std::clamp((value - start) / (end - start), 0.0f, 1.0f);
        return std::pow(proportion, skew);
    }
    float toValue(float position) const
    {
        const float proportion = std::exp(std::log(std::clamp(position, 0.0f, 1.0f)) / skew);
        return start + (end - start) * proportion;
    }
    float readBack(float position) const { return toValue(toPosition(toValue(position))); }
};

float search(const SkewedTravel& travel, float value)
{
    return exactPosition(
        value, [&travel](float v) { return travel.toPosition(v); }, [&travel](float p) { return travel.toValue(p); });
}

TEST(ExactPosition, NeverWorseThanThePlainPositionAndOftenExactWhereItDrifts)
{
    const SkewedTravel travel;
    std::mt19937 random(5);
    int plainDrifts = 0;
    int found = 0;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
    {
        // Values the travel can stand at, as a knob or a saved project gives them.
        const float value = travel.toValue(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
        const float plain = travel.toPosition(value);
        const float exact = search(travel, value);
        ASSERT_GE(exact, 0.0f);
        ASSERT_LE(exact, 1.0f);
        plainDrifts += travel.readBack(plain) != value ? 1 : 0;
        found += travel.readBack(exact) == value ? 1 : 0;
        // Never worse than the plain position.
        EXPECT_LE(std::abs(travel.readBack(exact) - value), std::abs(travel.readBack(plain) - value)) << value;
    }
    // The plain position drifts for some values here, and the search finds an
    // exact one for some of those (not for all: on so steep a travel some
    // values have no position that reads them back).
    EXPECT_GT(plainDrifts, count / 100);
    EXPECT_GT(found, count - plainDrifts + plainDrifts / 20) << plainDrifts << " drift, " << found << " exact";
}

TEST(ExactPosition, APositionThatAlreadyReadsBackIsKept)
{
    const auto identity = [](float v) { return v; };
    for (const float value : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f})
        EXPECT_EQ(exactPosition(value, identity, identity), value);

    const SkewedTravel travel;
    EXPECT_EQ(search(travel, travel.start), 0.0f);
    EXPECT_EQ(search(travel, travel.end), 1.0f);
}

TEST(ExactPosition, AValueNoPositionReachesGetsTheNearest)
{
    // A travel in steps of a quarter: 0.3 is read back as 0.25 at best.
    const auto toPosition = [](float v) { return v; };
    const auto toValue = [](float p) { return std::round(p * 4.0f) / 4.0f; };
    const float position = exactPosition(0.3f, toPosition, toValue);
    EXPECT_EQ(toValue(position), 0.25f);
}

} // namespace
} // namespace velmora
