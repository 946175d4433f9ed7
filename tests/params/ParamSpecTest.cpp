// The parameter table checked row by row against the published tables:
// ids, labels, groups, ranges, defaults, skew centres, units, choice names
// and help texts, typed in here independently of the table itself.
#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

struct ExpectedRow
{
    int index;
    const char* id;
    const char* name;
    const char* group;
    // Written as decimals; the table holds their single-precision values.
    double minValue;
    double maxValue;
    double defaultValue;
    double skewCentre;
    const char* unit;
};

// clang-format off
const ExpectedRow kExpectedRows[] = {
    {0, "o1wave", "Wave", "OSC 1", 0, 6, 0, 0, ""},
    {1, "o1oct", "Octave", "OSC 1", 0, 3, 2, 0, ""},
    {2, "o1shape", "Shape", "OSC 1", 0, 1, 0, 0, "%"},
    {3, "o1level", "Level", "OSC 1", 0, 1, 0.8, 0, "%"},
    {4, "o2wave", "Wave", "OSC 2", 0, 6, 1, 0, ""},
    {5, "o2oct", "Octave", "OSC 2", 0, 3, 2, 0, ""},
    {6, "o2semi", "Semi", "OSC 2", -12, 12, 0, 0, "st"},
    {7, "o2fine", "Fine", "OSC 2", -50, 50, 7, 0, "ct"},
    {8, "o2shape", "Shape", "OSC 2", 0, 1, 0.3, 0, "%"},
    {9, "o2level", "Level", "OSC 2", 0, 1, 0.5, 0, "%"},
    {10, "sub", "Sub", "MIX", 0, 1, 0, 0, "%"},
    {11, "noise", "Noise", "MIX", 0, 1, 0, 0, "%"},
    {12, "ring", "Ring", "MIX", 0, 1, 0, 0, "%"},
    {13, "fm", "FM", "MIX", 0, 1, 0, 0, "%"},
    {14, "sync", "Sync", "MIX", 0, 1, 0, 0, ""},
    {15, "unison", "Unison", "MIX", 0, 3, 0, 0, ""},
    {16, "spread", "Spread", "MIX", 0, 1, 0.3, 0, "%"},
    {17, "ftype", "Type", "FILTER", 0, 3, 0, 0, ""},
    {18, "cutoff", "Cutoff", "FILTER", 20, 20000, 2500, 900, "Hz"},
    {19, "reso", "Reso", "FILTER", 0, 1, 0.2, 0, "%"},
    {20, "fenv", "Env", "FILTER", -1, 1, 0.3, 0, "%"},
    {21, "fkey", "Key", "FILTER", 0, 1, 0.5, 0, "%"},
    {22, "fvel", "Vel", "FILTER", 0, 1, 0.2, 0, "%"},
    {23, "fdrive", "Drive", "FILTER", 0, 1, 0.1, 0, "%"},
    {24, "fa", "Attack", "FILTER ENV", 0.001, 10, 0.005, 0.4, "s"},
    {25, "fd", "Decay", "FILTER ENV", 0.001, 10, 0.4, 0.6, "s"},
    {26, "fs", "Sustain", "FILTER ENV", 0, 1, 0.3, 0, "%"},
    {27, "fr", "Release", "FILTER ENV", 0.001, 10, 0.3, 0.6, "s"},
    {28, "aa", "Attack", "AMP ENV", 0.001, 10, 0.003, 0.4, "s"},
    {29, "ad", "Decay", "AMP ENV", 0.001, 10, 0.5, 0.6, "s"},
    {30, "as", "Sustain", "AMP ENV", 0, 1, 0.9, 0, "%"},
    {31, "ar", "Release", "AMP ENV", 0.001, 10, 0.3, 0.6, "s"},
    {32, "avel", "Vel", "AMP ENV", 0, 1, 0.3, 0, "%"},
    {33, "lshape", "Shape", "LFO", 0, 4, 0, 0, ""},
    {34, "lsync", "Sync", "LFO", 0, 8, 0, 0, ""},
    {35, "lrate", "Rate", "LFO", 0.05, 20, 4, 2, "Hz"},
    {36, "lpitch", "Pitch", "LFO", 0, 1, 0, 0, "%"},
    {37, "lpw", "Shape", "LFO", 0, 1, 0, 0, "%"},
    {38, "lfilt", "Filter", "LFO", 0, 1, 0, 0, "%"},
    {39, "ldelay", "Delay", "LFO", 0, 4, 0, 1, "s"},
    {40, "arp", "Arp", "ARP", 0, 5, 0, 0, ""},
    {41, "arprate", "Rate", "ARP", 0, 5, 3, 0, ""},
    {42, "arpoct", "Octaves", "ARP", 0, 3, 0, 0, ""},
    {43, "arpgate", "Gate", "ARP", 0.05, 1, 0.6, 0, "%"},
    {44, "arphold", "Hold", "ARP", 0, 1, 0, 0, ""},
    {45, "vmode", "Mode", "VOICE", 0, 2, 0, 0, ""},
    {46, "glide", "Glide", "VOICE", 0, 2, 0, 0.25, "s"},
    {47, "bend", "Bend", "VOICE", 0, 12, 2, 0, "st"},
    {48, "drift", "Drift", "VOICE", 0, 1, 0.2, 0, "%"},
    {49, "crush", "Sampler", "COLOUR", 0, 1, 0, 0, "%"},
    {50, "tape", "Cassette", "COLOUR", 0, 1, 0.2, 0, "%"},
    {51, "ensmode", "Mode", "COLOUR", 0, 3, 0, 0, ""},
    {52, "ens", "Amount", "COLOUR", 0, 1, 0.35, 0, "%"},
    {53, "ensrate", "Rate", "COLOUR", 0.1, 6, 0.6, 1, "Hz"},
    {54, "dmode", "Mode", "DELAY", 0, 3, 0, 0, ""},
    {55, "dsync", "Sync", "DELAY", 0, 7, 4, 0, ""},
    {56, "dtime", "Time", "DELAY", 20, 1500, 375, 400, "ms"},
    {57, "dfb", "Feedback", "DELAY", 0, 1, 0.4, 0, "%"},
    {58, "dtone", "Tone", "DELAY", 0, 1, 0.5, 0, "%"},
    {59, "dmix", "Mix", "DELAY", 0, 1, 0.12, 0, "%"},
    {60, "rtype", "Type", "REVERB", 0, 4, 1, 0, ""},
    {61, "rdecay", "Decay", "REVERB", 0.2, 20, 2.2, 2.5, "s"},
    {62, "rpre", "Pre-dly", "REVERB", 0, 250, 20, 0, "ms"},
    {63, "rtone", "Tone", "REVERB", 0, 1, 0.5, 0, "%"},
    {64, "rmix", "Mix", "REVERB", 0, 1, 0.3, 0, "%"},
    {65, "volume", "Volume", "VOICE", -30, 12, -6, 0, "dB"},
};

struct ExpectedChoices
{
    const char* id;
    std::vector<std::string> names;
    const char* defaultName;
};

const ExpectedChoices kExpectedChoices[] = {
    {"o1wave", {"SAW", "PULSE", "TRI", "SINE", "VOX", "METAL", "WAVE"}, "SAW"},
    {"o1oct", {"-2", "-1", "0", "+1"}, "0"},
    {"o2wave", {"SAW", "PULSE", "TRI", "SINE", "VOX", "METAL", "WAVE"}, "PULSE"},
    {"o2oct", {"-2", "-1", "0", "+1"}, "0"},
    {"sync", {"OFF", "ON"}, "OFF"},
    {"unison", {"1", "2", "3", "4"}, "1"},
    {"ftype", {"LP24", "LP12", "BP", "HP"}, "LP24"},
    {"lshape", {"SIN", "TRI", "SAW", "SQR", "S&H"}, "SIN"},
    {"lsync", {"FREE", "1/1", "1/2", "1/4", "1/8", "1/16", "1/4T", "1/8T", "1/8D"}, "FREE"},
    {"arp", {"OFF", "UP", "DOWN", "UP-DN", "RAND", "PLAYED"}, "OFF"},
    {"arprate", {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"}, "1/16"},
    {"arpoct", {"1", "2", "3", "4"}, "1"},
    {"arphold", {"OFF", "ON"}, "OFF"},
    {"vmode", {"POLY", "MONO", "LEGATO"}, "POLY"},
    {"ensmode", {"CHORUS", "DIMENSION", "FLANGER", "PHASER"}, "CHORUS"},
    {"dmode", {"ANALOG", "TAPE", "DIGITAL", "PING"}, "ANALOG"},
    {"dsync", {"FREE", "1/4", "1/4D", "1/8", "1/8D", "1/8T", "1/16", "1/2"}, "1/8D"},
    {"rtype", {"SPRING", "PLATE", "HALL", "SHIMMER", "GATED"}, "PLATE"},
};

struct ExpectedHelp
{
    const char* id;
    const char* text;
};

const ExpectedHelp kExpectedHelp[] = {
    {"o1wave", "Saw, pulse, triangle, sine, vox (formant), metal (inharmonic FM) or wave (80s digital wavetable)."},
    {"o1oct", "Octave of oscillator 1."},
    {"o1shape", "Per wave: saw doubles, pulse narrows, tri/sine fold, vox moves the formant, metal brightens, wave scans the wavetable."},
    {"o1level", "Volume of oscillator 1."},
    {"o2wave", "Wave of oscillator 2."},
    {"o2oct", "Octave of oscillator 2."},
    {"o2semi", "Interval to oscillator 1 in semitones (+7 = fifth)."},
    {"o2fine", "Detune in cents: a few cents make it wide and moving."},
    {"o2shape", "Shape of oscillator 2 (see oscillator 1)."},
    {"o2level", "Volume of oscillator 2."},
    {"sub", "Square wave one octave below oscillator 1."},
    {"noise", "White noise: breath, hiss, snare-like stabs."},
    {"ring", "Ring modulation of osc 1 x osc 2: bells and metal."},
    {"fm", "Oscillator 2 bends the phase of oscillator 1: the digital 80s sound."},
    {"sync", "Oscillator 2 restarts with oscillator 1: tearing sync leads."},
    {"unison", "Copies of each oscillator per note."},
    {"spread", "Detune and stereo width of the unison copies."},
    {"ftype", "Low-pass 24 dB (dark), 12 dB (soft), band-pass, high-pass."},
    {"cutoff", "Where the filter closes."},
    {"reso", "Resonance: peak at the cutoff; whistles near the top."},
    {"fenv", "How far the filter envelope opens (+) or closes (-) the cutoff."},
    {"fkey", "Cutoff follows the keyboard."},
    {"fvel", "Harder playing opens the filter."},
    {"fdrive", "Saturation into the filter."},
    {"fa", "Filter envelope attack."},
    {"fd", "Filter envelope decay."},
    {"fs", "Filter envelope sustain level."},
    {"fr", "Filter envelope release."},
    {"aa", "Volume attack: slow for pads and strings."},
    {"ad", "Volume decay."},
    {"as", "Volume while the key is held."},
    {"ar", "Fade after the key is released."},
    {"avel", "Harder playing is louder."},
    {"lshape", "LFO wave. Square chops, S&H steps randomly."},
    {"lsync", "Free: Rate sets the speed. A note value locks the LFO to the tempo."},
    {"lrate", "LFO speed when Sync is Free."},
    {"lpitch", "Vibrato. The mod wheel adds more."},
    {"lpw", "Moves both oscillator shapes: PWM on pulse, motion on saw."},
    {"lfilt", "Sweeps the cutoff (up to 3 octaves each way)."},
    {"ldelay", "The LFO fades in this long after each note."},
    {"arp", "Arpeggiator: plays held notes one by one at the tempo."},
    {"arprate", "Step length at the song tempo."},
    {"arpoct", "How many octaves the pattern climbs."},
    {"arpgate", "Note length within each step: short = staccato."},
    {"arphold", "Keeps the pattern running after you let go of the keys."},
    {"vmode", "Poly: chords. Mono: one note. Legato: glide only when notes overlap."},
    {"glide", "Portamento time between notes."},
    {"bend", "Pitch-bend range in semitones."},
    {"drift", "Slow random pitch wander per voice, like an old analog poly."},
    {"crush", "Early-80s sampler grit: fewer bits and a lower sample rate."},
    {"tape", "Bounced to cassette: tape saturation, wow and flutter, a darker top and a little hiss."},
    {"ensmode", "Chorus (wide and cold), dimension (subtle, clear), flanger (the jet-plane swirl of goth guitars) or phaser (post-punk sweep)."},
    {"ens", "How much chorus, dimension, flanger or phaser. 0 = off."},
    {"ensrate", "Speed of the chorus, dimension, flanger or phaser."},
    {"dmode", "Analog (dark bucket-brigade repeats), tape (wobbly), digital (clean) or ping-pong left/right."},
    {"dsync", "Note value at the song tempo, or Free (Time knob)."},
    {"dtime", "Delay time when Sync is Free."},
    {"dfb", "How many repeats."},
    {"dtone", "Dark to bright repeats."},
    {"dmix", "Echo level. 0 = off."},
    {"rtype", "Spring, plate, hall, shimmer (octave-up halo) or gated (the cut-off 80s drum-room sound)."},
    {"rdecay", "Length of the reverb tail. Gated: how long the gate stays open."},
    {"rpre", "Gap before the reverb starts."},
    {"rtone", "Dark to bright tail."},
    {"rmix", "Reverb level. 0 = off."},
    {"volume", "Output level."},
};
// clang-format on

std::vector<std::string> splitChoices(const char* joined)
{
    std::vector<std::string> names;
    std::stringstream stream(joined);
    std::string name;
    while (std::getline(stream, name, '|'))
        names.push_back(name);
    return names;
}

TEST(ParamTable, HasEveryRowInOrderWithItsRangeDefaultAndUnit)
{
    ASSERT_EQ(std::size(kExpectedRows), kNumParams);
    ASSERT_EQ(kParamSpecs.size(), kNumParams);

    for (const auto& expected : kExpectedRows)
    {
        SCOPED_TRACE(expected.id);
        const auto& row = kParamSpecs[static_cast<std::size_t>(expected.index)];
        EXPECT_STREQ(row.id, expected.id);
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_STREQ(row.group, expected.group);
        EXPECT_EQ(row.minValue, static_cast<float>(expected.minValue));
        EXPECT_EQ(row.maxValue, static_cast<float>(expected.maxValue));
        EXPECT_EQ(row.defaultValue, static_cast<float>(expected.defaultValue));
        EXPECT_EQ(row.skewCentre, static_cast<float>(expected.skewCentre));
        EXPECT_STREQ(row.unit, expected.unit);
        EXPECT_GE(row.defaultValue, row.minValue);
        EXPECT_LE(row.defaultValue, row.maxValue);
        if (row.skewCentre > 0.0f)
        {
            EXPECT_GT(row.skewCentre, row.minValue);
            EXPECT_LT(row.skewCentre, row.maxValue);
        }
    }
}

TEST(ParamTable, IdsAreUniqueAndFoundByName)
{
    std::set<std::string> ids;
    for (std::size_t i = 0; i < kNumParams; ++i)
    {
        EXPECT_TRUE(ids.insert(kParamSpecs[i].id).second) << kParamSpecs[i].id;
        EXPECT_EQ(findParamIndex(kParamSpecs[i].id), static_cast<int>(i));
    }
    EXPECT_EQ(findParamIndex("nope"), -1);
    EXPECT_EQ(findParamIndex(""), -1);
    EXPECT_EQ(findParamIndex("Cutoff"), -1); // ids are case-sensitive
}

TEST(ParamTable, ChoiceRowsListTheirNamesAndDefault)
{
    ASSERT_EQ(std::size(kExpectedChoices), 18u);

    std::set<std::string> choiceIds;
    for (const auto& expected : kExpectedChoices)
    {
        SCOPED_TRACE(expected.id);
        choiceIds.insert(expected.id);
        const int index = findParamIndex(expected.id);
        ASSERT_GE(index, 0);
        const auto& row = kParamSpecs[static_cast<std::size_t>(index)];
        ASSERT_TRUE(row.isChoice());
        const auto names = splitChoices(row.choices);
        EXPECT_EQ(names, expected.names);
        EXPECT_EQ(row.minValue, 0.0f);
        EXPECT_EQ(row.maxValue, static_cast<float>(expected.names.size() - 1));
        EXPECT_STREQ(row.unit, "");
        EXPECT_EQ(row.skewCentre, 0.0f);
        EXPECT_EQ(names.at(static_cast<std::size_t>(row.defaultValue)), expected.defaultName);
    }

    for (const auto& row : kParamSpecs)
        EXPECT_EQ(row.isChoice(), choiceIds.count(row.id) == 1) << row.id;
}

TEST(ParamTable, HelpTextsAreWordForWord)
{
    ASSERT_EQ(std::size(kExpectedHelp), kNumParams);
    for (const auto& expected : kExpectedHelp)
    {
        const int index = findParamIndex(expected.id);
        ASSERT_GE(index, 0) << expected.id;
        EXPECT_STREQ(kParamSpecs[static_cast<std::size_t>(index)].help, expected.text) << expected.id;
    }
}

TEST(ParamTable, SkewExponentsPutTheCentreAtMidTravel)
{
    struct Case
    {
        const char* id;
        double exponent;
    };
    const Case cases[] = {
        {"cutoff", 0.221980},  {"fa", 0.215178},    {"aa", 0.215178},     {"fd", 0.246235}, {"fr", 0.246235},
        {"ad", 0.246235},      {"ar", 0.246235},    {"lrate", 0.298077},  {"ldelay", 0.5},  {"glide", 0.333333},
        {"ensrate", 0.368634}, {"dtime", 0.509807}, {"rdecay", 0.321979},
    };

    std::set<std::string> skewed;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        skewed.insert(c.id);
        const auto& row = kParamSpecs[static_cast<std::size_t>(findParamIndex(c.id))];
        // Six significant digits: within half a unit of the sixth.
        EXPECT_NEAR(skewExponent(row), c.exponent, 0.5e-6 + 1e-9);

        // Independently: the centre's proportion raised to the exponent is one half.
        const double proportion =
            (double(row.skewCentre) - double(row.minValue)) / (double(row.maxValue) - double(row.minValue));
        EXPECT_NEAR(std::pow(proportion, double(skewExponent(row))), 0.5, 1e-6);
    }

    for (const auto& row : kParamSpecs)
    {
        if (skewed.count(row.id) == 0)
        {
            EXPECT_EQ(skewExponent(row), 1.0f) << row.id;
        }
    }
}

// The two readings of a choice value: inside the range both truncate toward
// zero, so anything from just above -1 up to 1 reads as the first choice;
// below and above the range, and NaN, they part as documented.
TEST(ParamTable, ChoiceValuesReadAsTheirDocumentedIndex)
{
    struct Case
    {
        float value;
        int index;       // choiceIndex, last choice 3
        int indexOrLast; // choiceIndexOrLast, last choice 3
    };
    const Case cases[] = {
        {0.0f, 0, 0},          {-0.0f, 0, 0}, {-0.5f, 0, 0},   {-0.999f, 0, 0}, {std::nextafter(-1.0f, 0.0f), 0, 0},
        {-1.0f, 0, 3},         {-1.5f, 0, 3}, {-100.0f, 0, 3}, {0.5f, 0, 0},    {0.999f, 0, 0},
        {1.0f, 1, 1},          {2.7f, 2, 2},  {3.0f, 3, 3},    {3.5f, 3, 3},    {99.0f, 3, 3},
        {std::nanf(""), 0, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(choiceIndex(c.value, 3), c.index);
        EXPECT_EQ(choiceIndexOrLast(c.value, 3), c.indexOrLast);
    }
}

} // namespace
} // namespace velmora
