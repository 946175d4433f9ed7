// The voice loop runs on the build's baseline instructions or on AVX2, picked
// by the processor; a render must not depend on which.
#include "engine/SynthEngine.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

using velmora::testing::noteOffAt;
using velmora::testing::noteOnAt;
using velmora::testing::prepareEngine;
using velmora::testing::renderOffline;
using velmora::testing::StereoBuffer;
using velmora::testing::TimedMidi;

struct LanePatch
{
    std::string name;
    std::vector<std::pair<param::Slot, float>> settings;
};

// Twelve notes over five octaves, held, some let go, then a 13th that steals.
std::vector<TimedMidi> fullChord()
{
    std::vector<TimedMidi> events;
    for (int k = 0; k < 12; ++k)
        events.push_back(noteOnAt(37 * k, 28 + 5 * k, 40 + 7 * k));
    events.push_back(noteOffAt(3000, 33));
    events.push_back(noteOffAt(3100, 58));
    events.push_back(noteOnAt(3500, 90, 127));
    return events;
}

StereoBuffer renderOn(LanePath path, const LanePatch& patch, double sampleRate)
{
    SynthEngine engine;
    for (const auto& [slot, value] : patch.settings)
        engine.setParameter(static_cast<std::size_t>(slot), value);
    prepareEngine(engine, sampleRate);
    engine.selectLanePath(path);
    EXPECT_EQ(engine.voiceLanes().selected(), path);
    return renderOffline(engine, fullChord(), 6000, 256);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(VoiceLanes, BothInstructionPathsGiveTheSameSamples)
{
    if (!VoiceLanes::supports(LanePath::avx2))
        GTEST_SKIP() << "this processor has no AVX2";

    const std::vector<LanePatch> patches = {
        {"default", {}},
        {"saw and pulse, shaped, four copies, LP12",
         {{param::o1wave, 0.0f},
          {param::o1shape, 0.6f},
          {param::o2wave, 1.0f},
          {param::o2shape, 0.8f},
          {param::unison, 3.0f},
          {param::spread, 0.9f},
          {param::ftype, 1.0f}}},
        {"triangle folded against sine, sync, BP, drive",
         {{param::o1wave, 2.0f},
          {param::o1shape, 1.0f},
          {param::o2wave, 3.0f},
          {param::o2shape, 0.5f},
          {param::sync, 1.0f},
          {param::ftype, 2.0f},
          {param::fdrive, 1.0f},
          {param::reso, 0.9f}}},
        {"vox and metal, FM and ring, HP",
         {{param::o1wave, 4.0f},
          {param::o1shape, 0.7f},
          {param::o2wave, 5.0f},
          {param::o2shape, 0.3f},
          {param::fm, 0.8f},
          {param::ring, 0.6f},
          {param::ftype, 3.0f},
          {param::unison, 2.0f}}},
        {"wavetable against metal, sub, noise, drift, LFO on shape and cutoff",
         {{param::o1wave, 6.0f},
          {param::o1shape, 0.4f},
          {param::o2wave, 5.0f},
          {param::sub, 0.8f},
          {param::noise, 0.5f},
          {param::drift, 1.0f},
          {param::lpw, 1.0f},
          {param::lfilt, 1.0f},
          {param::lrate, 7.0f}}},
    };
    for (const double rate : {44100.0, 96000.0})
        for (const LanePatch& patch : patches)
        {
            const StereoBuffer baseline = renderOn(LanePath::baseline, patch, rate);
            const StereoBuffer avx2 = renderOn(LanePath::avx2, patch, rate);
            EXPECT_TRUE(sameBits(baseline.left, avx2.left)) << patch.name << " at " << rate;
            EXPECT_TRUE(sameBits(baseline.right, avx2.right)) << patch.name << " at " << rate;
        }
}

TEST(VoiceLanes, APathTheProcessorLacksIsNotTaken)
{
    VoiceLanes lanes;
    lanes.select(LanePath::baseline);
    EXPECT_EQ(lanes.selected(), LanePath::baseline);
    lanes.select(LanePath::avx2);
    EXPECT_EQ(lanes.selected(), VoiceLanes::supports(LanePath::avx2) ? LanePath::avx2 : LanePath::baseline);
}

} // namespace
} // namespace velmora
