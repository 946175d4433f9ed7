// The whole engine with its effects asleep on silence, against the same
// engine kept computing: idle renders to the bit, the shared random sequence
// after a long idle, and a release tail within 1e-8.
#include "engine/SynthEngine.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

using velmora::testing::noteOffAt;
using velmora::testing::noteOnAt;
using velmora::testing::prepareEngine;
using velmora::testing::renderOffline;
using velmora::testing::TimedMidi;

constexpr double kRate = 48000.0;

// Every unit that may sleep switched on, with a sample-and-hold LFO on the
// filter and the cassette drawing from the shared generator.
std::initializer_list<std::pair<param::Slot, float>> tailPatch()
{
    static const std::initializer_list<std::pair<param::Slot, float>> patch = {
        {param::tape, 0.6f}, {param::ens, 0.7f},   {param::rmix, 0.5f},   {param::rtype, 2.0f}, {param::rdecay, 1.0f},
        {param::dmix, 0.4f}, {param::dfb, 0.45f},  {param::lshape, 4.0f}, {param::lfilt, 0.4f}, {param::lrate, 7.0f},
        {param::ar, 0.4f},   {param::dsync, 0.0f}, {param::dtime, 150.0f}};
    return patch;
}

bool allAsleep(const SynthEngine& e)
{
    return e.effects().delay.asleep && e.effects().reverb.asleep && e.effects().ensemble.asleep &&
           e.effects().cassette.asleep;
}

double largestDifference(const velmora::testing::StereoBuffer& a, const velmora::testing::StereoBuffer& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        worst = std::max({worst, std::abs(double(a.left[i]) - double(b.left[i])),
                          std::abs(double(a.right[i]) - double(b.right[i]))});
    return worst;
}

TEST(EngineSleep, IdleRendersAndTheRandomSequenceMatchTheAwakeEngine)
{
    // No notes for 8 s with the tape hissing on silence, then an arpeggio
    // in RAND order under a sample-and-hold LFO: both draw from the generator
    // the cassette used while asleep, so both must come out the same.
    for (int block : {256, 1000})
    {
        SynthEngine sleeping;
        SynthEngine awake;
        prepareEngine(sleeping, kRate, tailPatch());
        prepareEngine(awake, kRate, tailPatch());
        awake.allowSleep(false);

        const int idle = 8 * 48000;
        const auto a = renderOffline(sleeping, {}, idle, block);
        const auto b = renderOffline(awake, {}, idle, block);
        EXPECT_TRUE(allAsleep(sleeping)) << block;
        EXPECT_EQ(largestDifference(a, b), 0.0) << block;
        EXPECT_EQ(*std::max_element(a.left.begin(), a.left.end()), 0.0f);
        EXPECT_EQ(sleeping.generator(), awake.generator()) << block;

        for (SynthEngine* e : {&sleeping, &awake})
        {
            e->setParameter(param::arp, 4.0f); // RAND
            e->setParameter(param::arprate, 3.0f);
        }
        const std::vector<TimedMidi> chord = {noteOnAt(333, 60, 100), noteOnAt(333, 64, 100), noteOnAt(333, 67, 100),
                                              noteOffAt(60000, 60),   noteOffAt(60000, 64),   noteOffAt(60000, 67)};
        const auto c = renderOffline(sleeping, chord, 96000, block);
        const auto d = renderOffline(awake, chord, 96000, block);
        EXPECT_EQ(largestDifference(c, d), 0.0) << block;
        EXPECT_EQ(sleeping.generator(), awake.generator()) << block;
        EXPECT_GT(*std::max_element(c.left.begin(), c.left.end()), 0.01f);
    }
}

TEST(EngineSleep, AReleaseTailAndTheNextNoteStayWithin1e8OfTheAwakeEngine)
{
    SynthEngine sleeping;
    SynthEngine awake;
    prepareEngine(sleeping, kRate, tailPatch());
    prepareEngine(awake, kRate, tailPatch());
    awake.allowSleep(false);

    // A note, its tails dying away until everything sleeps, then another
    // note landing in the middle of a block.
    const int second = 14 * 48000 + 101;
    const std::vector<TimedMidi> notes = {noteOnAt(0, 57, 110), noteOffAt(24000, 57), noteOnAt(second, 64, 90),
                                          noteOffAt(second + 24000, 64)};
    const int first = second - 1;
    const auto a = renderOffline(sleeping, {notes[0], notes[1]}, first, 256);
    const auto b = renderOffline(awake, {notes[0], notes[1]}, first, 256);
    EXPECT_TRUE(allAsleep(sleeping));
    EXPECT_FALSE(awake.effects().reverb.asleep);
    EXPECT_LT(largestDifference(a, b), 1e-8);

    const auto c = renderOffline(sleeping, {noteOnAt(1, 64, 90), noteOffAt(24001, 64)}, 3 * 48000, 256);
    const auto d = renderOffline(awake, {noteOnAt(1, 64, 90), noteOffAt(24001, 64)}, 3 * 48000, 256);
    EXPECT_LT(largestDifference(c, d), 1e-8);
    EXPECT_GT(*std::max_element(c.left.begin(), c.left.end()), 0.01f);
    EXPECT_EQ(sleeping.generator(), awake.generator());
}

} // namespace
} // namespace velmora
