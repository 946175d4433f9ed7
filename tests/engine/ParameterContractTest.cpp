// The slots the engine reads its parameters from, tied to the parameter ids:
// every slot constant names the row of its own id, and the envelope rows,
// which share one range of times, each move their own stage of the sound.
#include "engine/SynthEngine.h"
#include "support/OfflineRender.h"
#include "support/ParamById.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

using velmora::testing::choiceValue;
using velmora::testing::setById;

struct SlotId
{
    param::Slot slot;
    const char* id;
};

// Every slot with the id it stands for, written out here in the table's order.
// clang-format off
const SlotId kSlotIds[] = {
    {param::o1wave, "o1wave"}, {param::o1oct, "o1oct"}, {param::o1shape, "o1shape"}, {param::o1level, "o1level"},
    {param::o2wave, "o2wave"}, {param::o2oct, "o2oct"}, {param::o2semi, "o2semi"}, {param::o2fine, "o2fine"},
    {param::o2shape, "o2shape"}, {param::o2level, "o2level"}, {param::sub, "sub"}, {param::noise, "noise"},
    {param::ring, "ring"}, {param::fm, "fm"}, {param::sync, "sync"}, {param::unison, "unison"},
    {param::spread, "spread"}, {param::ftype, "ftype"}, {param::cutoff, "cutoff"}, {param::reso, "reso"},
    {param::fenv, "fenv"}, {param::fkey, "fkey"}, {param::fvel, "fvel"}, {param::fdrive, "fdrive"},
    {param::fa, "fa"}, {param::fd, "fd"}, {param::fs, "fs"}, {param::fr, "fr"},
    {param::aa, "aa"}, {param::ad, "ad"}, {param::as, "as"}, {param::ar, "ar"},
    {param::avel, "avel"}, {param::lshape, "lshape"}, {param::lsync, "lsync"}, {param::lrate, "lrate"},
    {param::lpitch, "lpitch"}, {param::lpw, "lpw"}, {param::lfilt, "lfilt"}, {param::ldelay, "ldelay"},
    {param::arp, "arp"}, {param::arprate, "arprate"}, {param::arpoct, "arpoct"}, {param::arpgate, "arpgate"},
    {param::arphold, "arphold"}, {param::vmode, "vmode"}, {param::glide, "glide"}, {param::bend, "bend"},
    {param::drift, "drift"}, {param::crush, "crush"}, {param::tape, "tape"}, {param::ensmode, "ensmode"},
    {param::ens, "ens"}, {param::ensrate, "ensrate"}, {param::dmode, "dmode"}, {param::dsync, "dsync"},
    {param::dtime, "dtime"}, {param::dfb, "dfb"}, {param::dtone, "dtone"}, {param::dmix, "dmix"},
    {param::rtype, "rtype"}, {param::rdecay, "rdecay"}, {param::rpre, "rpre"}, {param::rtone, "rtone"},
    {param::rmix, "rmix"}, {param::volume, "volume"}};
// clang-format on

TEST(ParameterSlots, EverySlotIsTheRowOfItsOwnId)
{
    ASSERT_EQ(std::size(kSlotIds), kNumParams);
    std::set<int> seen;
    for (std::size_t i = 0; i < std::size(kSlotIds); ++i)
    {
        const SlotId& entry = kSlotIds[i];
        const int slot = static_cast<int>(entry.slot);
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(slot, findParamIndex(entry.id));
        EXPECT_EQ(slot, static_cast<int>(i));
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, static_cast<int>(kNumParams));
        EXPECT_STREQ(kParamSpecs[static_cast<std::size_t>(slot)].id, entry.id);
        EXPECT_TRUE(seen.insert(slot).second) << "slot " << slot << " named twice";
    }
}

// Level of both channels over a window, in seconds from the start.
double rmsLevel(const velmora::testing::StereoBuffer& out, double sampleRate, double from, double to)
{
    const auto first = static_cast<std::size_t>(from * sampleRate);
    const auto last = std::min(out.left.size(), static_cast<std::size_t>(to * sampleRate));
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i)
        sum += double(out.left[i]) * double(out.left[i]) + double(out.right[i]) * double(out.right[i]);
    return std::sqrt(sum / double(2 * (last - first)));
}

// One envelope row and where its effect is heard: the level in the window is
// much higher with the row at `louder` than at `quieter`.
struct EnvelopeCase
{
    const char* id;
    float louder;
    float quieter;
    double from; // seconds
    double to;
};

// A held saw whose level is made by one envelope. For the filter envelope the
// amplifier is flat and a 24 dB low-pass, nearly shut at 30 Hz, is opened 7
// octaves by the envelope; for the amplitude envelope the filter is open.
// Every other time is short and every sustain full, unless the case sets it.
velmora::testing::StereoBuffer renderEnvelopeCase(bool filterEnvelope, const char* id, float value, double sampleRate)
{
    SynthEngine engine;
    velmora::testing::setPlainDryVoice(engine);
    setById(engine, "o1wave", choiceValue("o1wave", "SAW"));
    setById(engine, {{"fa", 0.001f},
                     {"fd", 0.001f},
                     {"fs", 1.0f},
                     {"fr", 0.001f},
                     {"aa", 0.001f},
                     {"ad", 0.001f},
                     {"as", 1.0f},
                     {"ar", 0.001f}});
    if (filterEnvelope)
    {
        setById(engine, "ftype", choiceValue("ftype", "LP24"));
        setById(engine, {{"cutoff", 30.0f}, {"fenv", 1.0f}, {"ar", 3.0f}});
    }
    else
    {
        setById(engine, "ftype", choiceValue("ftype", "LP12"));
        setById(engine, "cutoff", 20000.0f);
    }
    // A case about a decay or a release needs the sustain or the gate out of the way.
    const std::string row = id;
    if (row == "fd")
        setById(engine, "fs", 0.0f);
    if (row == "ad")
        setById(engine, "as", 0.0f);
    if (row == "fs")
        setById(engine, "fd", 0.05f);
    if (row == "as")
        setById(engine, "ad", 0.05f);
    setById(engine, id, value);
    engine.prepare(sampleRate, 512);
    const int release = static_cast<int>(0.2 * sampleRate);
    return velmora::testing::renderOffline(
        engine, {velmora::testing::noteOnAt(0, 48, 100), velmora::testing::noteOffAt(release, 48)},
        static_cast<int>(0.6 * sampleRate));
}

TEST(ParameterSlots, EachEnvelopeRowMovesItsOwnStage)
{
    // The note is released at 0.2 s. Times are in seconds.
    const EnvelopeCase filterCases[] = {
        {"fa", 0.001f, 2.0f, 0.03, 0.08}, // a long filter attack is still dark
        {"fd", 2.0f, 0.01f, 0.12, 0.19},  // a long decay to sustain 0 is still open
        {"fs", 1.0f, 0.0f, 0.12, 0.19},   // after a short decay the sustain holds
        {"fr", 2.0f, 0.001f, 0.3, 0.4},   // a long filter release stays open after the key
    };
    const EnvelopeCase ampCases[] = {
        {"aa", 0.001f, 2.0f, 0.03, 0.08},
        {"ad", 2.0f, 0.01f, 0.12, 0.19},
        {"as", 1.0f, 0.0f, 0.12, 0.19},
        {"ar", 2.0f, 0.001f, 0.3, 0.4},
    };
    for (double sampleRate : {44100.0, 96000.0})
        for (bool filterEnvelope : {true, false})
            for (const EnvelopeCase& c : filterEnvelope ? filterCases : ampCases)
            {
                SCOPED_TRACE(::testing::Message() << c.id << " at " << sampleRate << " Hz");
                const double louder =
                    rmsLevel(renderEnvelopeCase(filterEnvelope, c.id, c.louder, sampleRate), sampleRate, c.from, c.to);
                const double quieter =
                    rmsLevel(renderEnvelopeCase(filterEnvelope, c.id, c.quieter, sampleRate), sampleRate, c.from, c.to);
                EXPECT_GT(louder, 1e-3);
                EXPECT_GT(louder, 4.0 * quieter)
                    << c.id << " " << c.louder << " gives " << louder << ", " << c.quieter << " gives " << quieter;
            }
}

// A choice value a little below 0, as a host's rounding may send, plays the
// first choice in the rows read with choiceIndexOrLast: the filter as LP24 (not
// HP), the wave as SAW (not the wavetable). Heard on a note: the same samples
// as the value 0.
TEST(ParameterSlots, AChoiceJustBelowZeroPlaysTheFirstChoice)
{
    const auto render = [](const char* id, float value)
    {
        SynthEngine engine;
        velmora::testing::prepareEngine(engine, 48000.0);
        velmora::testing::setPlainDryVoice(engine);
        setById(engine, {{"cutoff", 900.0f}, {"reso", 0.3f}, {id, value}});
        return velmora::testing::renderOffline(engine, {velmora::testing::noteOnAt(0, 57, 100)}, 4800).left;
    };
    for (const char* id : {"ftype", "o1wave"})
    {
        const auto first = render(id, 0.0f);
        const auto last = render(id, float(kParamSpecs[velmora::testing::rowOf(id)].maxValue));
        ASSERT_NE(first, last) << id;
        for (const float value : {-0.25f, -0.5f, -0.99f})
            EXPECT_EQ(render(id, value), first) << id << " at " << value;
    }
}

} // namespace
} // namespace velmora
