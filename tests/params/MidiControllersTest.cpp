// Which controllers a musician may bind, and where a controller's value puts
// a parameter.
#include "params/MidiControllers.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

TEST(MidiControllers, OnlyControllersWithoutAMeaningOfTheirOwnAreLearned)
{
    struct Case
    {
        int controller;
        bool learnable;
    };
    const Case cases[] = {
        {-1, false},  {0, false},  {1, false},  {2, true},    {5, true},    {6, false},   {7, true},    {31, true},
        {32, false},  {33, true},  {37, true},  {38, false},  {39, true},   {63, true},   {64, false},  {65, true},
        {71, true},   {74, true},  {95, true},  {96, false},  {97, false},  {98, false},  {99, false},  {100, false},
        {101, false}, {102, true}, {119, true}, {120, false}, {121, false}, {123, false}, {127, false}, {128, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLearnableController(c.controller), c.learnable) << c.controller;

    int learnable = 0;
    for (int controller = 0; controller < 128; ++controller)
        learnable += isLearnableController(controller) ? 1 : 0;
    EXPECT_EQ(learnable, 128 - 20);
}

TEST(MidiControllers, ValuesSpreadLinearlyOverTheTravelAndPickChoicesByEqualShares)
{
    const ParamSpec& cutoff = kParamSpecs[param::cutoff];
    const ParamSpec& wave = kParamSpecs[param::o1wave];  // seven items
    const ParamSpec& hold = kParamSpecs[param::arphold]; // two items
    ASSERT_EQ(choiceCount(wave), 7);
    ASSERT_EQ(choiceCount(hold), 2);
    EXPECT_EQ(choiceCount(cutoff), 0);

    struct Case
    {
        const ParamSpec& spec;
        int value;
        float position;
    };
    const Case cases[] = {
        {cutoff, 0, 0.0f},        {cutoff, 127, 1.0f},     {cutoff, 64, 64.0f / 127.0f},
        {cutoff, -5, 0.0f},       {cutoff, 300, 1.0f},     {wave, 0, 0.0f},
        {wave, 18, 0.0f},         {wave, 19, 1.0f / 6.0f}, {wave, 73, 3.0f / 6.0f},
        {wave, 109, 5.0f / 6.0f}, {wave, 110, 1.0f},       {wave, 127, 1.0f},
        {hold, 63, 0.0f},         {hold, 64, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controllerPosition(c.spec, c.value), c.position) << c.spec.id << " " << c.value;
}

} // namespace
} // namespace velmora
