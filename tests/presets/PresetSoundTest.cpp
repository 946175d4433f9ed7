// Every factory preset played through the processor, the way a musician
// steps through the bank: a held chord and a few melody notes in the preset's
// register. Each must sound, stay finite and within full scale, sit within
// one loudness band with the rest of the bank, and behave as its category
// promises. The renders are written to the build folder for listening; the
// pictures run (label `pictures`) draws their spectrograms.
#include "plugin/VelmoraProcessor.h"
#include "presets/FactoryPresets.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#ifndef VELMORA_PRESET_RENDER_DIR
#define VELMORA_PRESET_RENDER_DIR "preset-renders"
#endif

namespace velmora
{
namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kChordEnd = 2.0;  // the chord is held this long
constexpr double kPhraseEnd = 3.6; // the last melody note ends here
constexpr double kRenderEnd = 5.0;

// Loudness, in LUFS (the loudest 400 ms of the phrase). Every preset lies in
// the outer band; most of the bank in the inner one, around the default sound.
// The few outside it are sounds whose level belongs to their character: a
// wind, a bell struck hard, a quiet train of arpeggios.
constexpr double kBandLow = -17.5;
constexpr double kBandHigh = -4.5;
constexpr double kInnerLow = -15.0;
constexpr double kInnerHigh = -11.5;
constexpr int kAllowedOutsideInner = 5;

int registerOf(const std::string& category)
{
    if (category == "Bass")
        return 36;
    if (category == "Lead" || category == "Bells")
        return 69;
    return 57;
}

struct Rendered
{
    std::vector<float> left, right;
};

Rendered renderPhrase(int program)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram(program);
    processor.prepareToPlay(kRate, kBlock);
    const auto& preset = getFactoryPresets()[std::size_t(program)];
    const bool arp = std::strcmp(preset.category, "Arp") == 0;
    const int root = registerOf(preset.category);

    struct Event
    {
        int sample;
        juce::MidiMessage message;
    };
    std::vector<Event> events;
    const auto at = [](double seconds) { return static_cast<int>(seconds * kRate); };
    const double chordEnd = arp ? kPhraseEnd : kChordEnd;
    for (int interval : {0, 3, 7})
    {
        events.push_back({0, juce::MidiMessage::noteOn(1, root + interval, 0.8f)});
        events.push_back({at(chordEnd), juce::MidiMessage::noteOff(1, root + interval)});
    }
    if (!arp)
    {
        const int melody[] = {12, 10, 7, 3};
        for (int i = 0; i < 4; ++i)
        {
            const double start = kChordEnd + 0.4 * i;
            events.push_back({at(start), juce::MidiMessage::noteOn(1, root + melody[i], 0.8f)});
            events.push_back({at(start + 0.38), juce::MidiMessage::noteOff(1, root + melody[i])});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.sample < b.sample; });

    Rendered out;
    const int total = at(kRenderEnd);
    juce::AudioBuffer<float> buffer(2, kBlock);
    std::size_t next = 0;
    for (int start = 0; start < total; start += kBlock)
    {
        const int length = std::min(kBlock, total - start);
        buffer.setSize(2, length, false, false, true);
        juce::MidiBuffer midi;
        while (next < events.size() && events[next].sample < start + length)
        {
            midi.addEvent(events[next].message, events[next].sample - start);
            ++next;
        }
        processor.processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + length);
    }
    return out;
}

struct Measures
{
    bool finite = true;
    double peak = 0.0;
    double loudness = -200.0; // loudest 400 ms of the phrase, K-weighted, in LUFS
    double attack = 0.0;      // seconds until the chord first reaches half its greatest level
    double heldDecayDb = 0.0; // level at the end of the held chord against its greatest level
    double centroid = 0.0;    // spectral centroid of the held chord, Hz
    double swell = 0.0;       // centroid 100 ms into the chord against its first 40 ms
    int onsets = 0;           // rises of the level during the held chord
    double width = 0.0;       // side against mid during the chord
    double heldDc = 0.0;      // the larger offset of the two sides while the chord is held
};

double squared(float x)
{
    const double d = x;
    return d * d;
}

// The loudness weighting of broadcast meters at 48 kHz: a high shelf, then
// a high-pass, as two biquads in direct form I.
std::vector<double> kWeighted(const std::vector<float>& x)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };
    const Biquad stages[] = {
        {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
        {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
    };
    std::vector<double> y(x.begin(), x.end());
    for (const auto& f : stages)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const double out = f.b0 * v + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

double centroidOf(const std::vector<float>& signal, std::size_t start, std::size_t frame)
{
    const std::vector<float> chunk(signal.begin() + long(start), signal.begin() + long(start + frame));
    const auto magnitudes = testing::windowedMagnitudes(chunk, frame);
    double weighted = 0.0, total = 0.0;
    for (std::size_t bin = 1; bin < magnitudes.size(); ++bin)
    {
        weighted += magnitudes[bin] * double(bin) * kRate / double(frame);
        total += magnitudes[bin];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

Measures measure(const Rendered& r)
{
    Measures m;
    const std::size_t n = r.left.size();
    std::vector<float> mid(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double l = r.left[i], rr = r.right[i];
        m.finite = m.finite && std::isfinite(l) && std::isfinite(rr);
        m.peak = std::max({m.peak, std::abs(l), std::abs(rr)});
        mid[i] = 0.5f * (r.left[i] + r.right[i]);
    }

    // Momentary loudness: 400 ms windows every 100 ms over the phrase.
    const auto kl = kWeighted(r.left);
    const auto kr = kWeighted(r.right);
    const auto window = static_cast<std::size_t>(0.4 * kRate);
    const auto hop = static_cast<std::size_t>(0.1 * kRate);
    for (std::size_t s = 0; s + window <= static_cast<std::size_t>(kPhraseEnd * kRate); s += hop)
    {
        double power = 0.0;
        for (std::size_t i = s; i < s + window; ++i)
            power += kl[i] * kl[i] + kr[i] * kr[i];
        m.loudness = std::max(m.loudness, -0.691 + 10.0 * std::log10(power / double(window) + 1e-30));
    }

    // A 20 ms level envelope over the held chord.
    const auto step = static_cast<std::size_t>(0.02 * kRate);
    const auto chordEnd = static_cast<std::size_t>(kChordEnd * kRate);
    std::vector<double> env;
    for (std::size_t s = 0; s + step <= chordEnd; s += step)
    {
        double e = 0.0;
        for (std::size_t k = 0; k < step; ++k)
            e += squared(mid[s + k]);
        env.push_back(std::sqrt(e / double(step)));
    }
    const double maxEnv = *std::max_element(env.begin(), env.end());
    for (std::size_t k = 0; k < env.size(); ++k)
        if (env[k] >= 0.5 * maxEnv)
        {
            m.attack = double(k + 1) * double(step) / kRate;
            break;
        }
    m.heldDecayDb = 20.0 * std::log10((env.back() + 1e-12) / (maxEnv + 1e-12));
    bool below = true;
    for (double e : env)
    {
        if (below && e > 0.6 * maxEnv)
        {
            ++m.onsets;
            below = false;
        }
        else if (e < 0.3 * maxEnv)
            below = true;
    }

    constexpr std::size_t frame = 8192;
    int frames = 0;
    double midPower = 0.0, sidePower = 0.0;
    for (std::size_t s = std::size_t(0.5 * kRate); s + frame <= std::size_t(1.9 * kRate); s += frame)
    {
        m.centroid += centroidOf(mid, s, frame);
        ++frames;
        for (std::size_t k = s; k < s + frame; ++k)
        {
            midPower += squared(r.left[k] + r.right[k]);
            sidePower += squared(r.left[k] - r.right[k]);
        }
    }
    m.centroid /= frames;
    m.width = midPower > 0.0 ? std::sqrt(sidePower / midPower) : 0.0;

    // The offset while the chord is held: a mean weighted by a Blackman-Harris
    // window over 0.5 to 2 s, so that no partial leaks into it.
    const auto dcStart = static_cast<std::size_t>(0.5 * kRate);
    const auto dcLength = chordEnd - dcStart;
    for (const auto* side : {&r.left, &r.right})
    {
        double sum = 0.0, weights = 0.0;
        for (std::size_t k = 0; k < dcLength; ++k)
        {
            const double x = 2.0 * M_PI * double(k) / double(dcLength);
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            sum += w * double((*side)[dcStart + k]);
            weights += w;
        }
        m.heldDc = std::max(m.heldDc, std::abs(sum / weights));
    }
    const double early = centroidOf(mid, 0, 2048);
    m.swell = early > 0.0 ? centroidOf(mid, static_cast<std::size_t>(0.1 * kRate), 2048) / early : 0.0;
    return m;
}

void writeWav(const Rendered& r, const std::string& path)
{
    const juce::File file(path);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream(file.createOutputStream().release());
    if (stream == nullptr)
        return;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return;
    stream.release();
    const float* channels[] = {r.left.data(), r.right.data()};
    writer->writeFromFloatArrays(channels, 2, static_cast<int>(r.left.size()));
}

// A picture of the render beside it, when sox is installed (the test set-up
// installs it): a person can look through the bank. Only in the pictures run,
// which names a folder of its own in VELMORA_PRESET_PICTURES (so it never
// writes the files the unit run is writing).
void writeSpectrogram(const std::string& wavPath, const std::string& title)
{
    const juce::String wav(wavPath);
    juce::ChildProcess sox;
    if (!sox.start(juce::StringArray{"sox", wav, "-n", "spectrogram", "-x", "800", "-y", "257", "-z", "90", "-t",
                                     juce::String(title), "-o", wav.upToLastOccurrenceOf(".", false, false) + ".png"}))
        return;
    sox.waitForProcessToFinish(20000);
}

// Each preset as the bank holds it today: the loudness of its phrase (LUFS,
// as measured above) and the reverb and delay types it chooses. An edit that
// moves one preset's level by more than 1 dB, or changes its types, fails
// with the preset's name. A deliberate change to a preset updates its row.
struct PresetRow
{
    const char* name;
    double loudness;
    const char* reverb;
    const char* delay;
};

// clang-format off
const PresetRow kBank[] = {
    {"Init", -11.8, "PLATE", "ANALOG"},
    {"Cold Bass Machine", -13.8, "PLATE", "ANALOG"},
    {"Goth Pick Bass", -12.9, "PLATE", "ANALOG"},
    {"Minimal Wave Bass", -12.4, "PLATE", "ANALOG"},
    {"FM Grave Bass", -12.8, "PLATE", "ANALOG"},
    {"Sync Doom Bass", -15.7, "PLATE", "ANALOG"},
    {"Wavetable Bass", -13.0, "PLATE", "ANALOG"},
    {"Cathedral Lead", -9.4, "PLATE", "ANALOG"},
    {"Icy Sync Lead", -12.3, "PLATE", "ANALOG"},
    {"Moonlight Whistle", -12.5, "PLATE", "ANALOG"},
    {"Wavetable Scream", -12.8, "PLATE", "ANALOG"},
    {"Goth Flute", -12.4, "PLATE", "ANALOG"},
    {"Mono Saw Lament", -12.6, "PLATE", "ANALOG"},
    {"Black Velvet Pad", -12.4, "PLATE", "ANALOG"},
    {"Glacier Wavetable", -12.7, "SHIMMER", "ANALOG"},
    {"Funeral Organ", -12.1, "HALL", "ANALOG"},
    {"Flanged Fog", -12.6, "PLATE", "ANALOG"},
    {"Cold War Pad", -12.6, "PLATE", "ANALOG"},
    {"Shimmer Crypt", -12.7, "SHIMMER", "ANALOG"},
    {"Ash Drone", -12.8, "HALL", "ANALOG"},
    {"Cold Strings 83", -12.2, "PLATE", "ANALOG"},
    {"Ensemble Strings", -12.5, "HALL", "ANALOG"},
    {"Dark Cello Section", -12.9, "PLATE", "ANALOG"},
    {"Tremolo Strings", -12.7, "PLATE", "ANALOG"},
    {"Ghost Choir", -12.1, "PLATE", "ANALOG"},
    {"Monastery Voices", -12.2, "HALL", "ANALOG"},
    {"Wavetable Aah", -12.3, "PLATE", "ANALOG"},
    {"Crypt Choir", -12.8, "SHIMMER", "ANALOG"},
    {"Crystal Piano", -12.9, "PLATE", "ANALOG"},
    {"Dusty E-Piano", -12.2, "PLATE", "ANALOG"},
    {"Glass Organ", -12.5, "PLATE", "ANALOG"},
    {"Harpsichord Noir", -13.0, "PLATE", "ANALOG"},
    {"Toy Piano Ghost", -12.7, "PLATE", "ANALOG"},
    {"Church Bells", -7.4, "PLATE", "ANALOG"},
    {"Metal Chimes", -12.1, "HALL", "ANALOG"},
    {"Music Box Grave", -12.3, "PLATE", "TAPE"},
    {"Ice Bells", -12.6, "SHIMMER", "ANALOG"},
    {"Synth Brass 84", -12.8, "PLATE", "ANALOG"},
    {"Power Stab", -13.0, "PLATE", "ANALOG"},
    {"Orchestra Hit", -13.2, "HALL", "ANALOG"},
    {"Gated Hit", -13.2, "GATED", "ANALOG"},
    {"Night Train Arp", -16.6, "PLATE", "PING"},
    {"Coldwave Arp", -13.0, "PLATE", "ANALOG"},
    {"Glass Arp", -13.0, "PLATE", "PING"},
    {"Pulse Sequence", -13.1, "PLATE", "ANALOG"},
    {"Random Stars", -12.7, "SHIMMER", "PING"},
    {"Gated Noise Snare", -14.8, "GATED", "ANALOG"},
    {"Static Radio", -12.5, "SPRING", "ANALOG"},
    {"Cold Wind", -5.1, "PLATE", "ANALOG"},
    {"Siren Tears", -12.1, "PLATE", "TAPE"},
};
// clang-format on

constexpr double kLoudnessTolerance = 1.0; // dB

const PresetRow* rowOf(const std::string& name)
{
    for (const auto& row : kBank)
        if (name == row.name)
            return &row;
    return nullptr;
}

// A test's name for a preset: its index and the letters and digits of its name.
std::string presetTestName(const ::testing::TestParamInfo<int>& param)
{
    std::string name = std::to_string(param.param) + "_";
    for (const char* c = getFactoryPresets()[std::size_t(param.param)].name; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

class PresetSound : public ::testing::TestWithParam<int>
{
};

TEST_P(PresetSound, SoundsAsItsNameAndCategoryPromise)
{
    const int program = GetParam();
    const auto& preset = getFactoryPresets()[std::size_t(program)];
    const std::string category = preset.category;
    const auto rendered = renderPhrase(program);
    const auto m = measure(rendered);

    const char* pictures = std::getenv("VELMORA_PRESET_PICTURES");
    char name[256];
    std::snprintf(name, sizeof(name), "%s/%02d %s.wav", pictures != nullptr ? pictures : VELMORA_PRESET_RENDER_DIR,
                  program, preset.name);
    writeWav(rendered, name);
    if (pictures != nullptr)
        writeSpectrogram(name, std::to_string(program) + " " + preset.name + " (" + category + ")");
    std::cout << std::fixed << std::setprecision(3) << "[preset] " << std::setw(2) << program << " " << std::setw(20)
              << preset.name << " loud " << std::setw(7) << m.loudness << " LUFS  peak " << m.peak << "  attack "
              << m.attack << " s  held " << std::setw(7) << m.heldDecayDb << " dB  centroid " << std::setw(7)
              << std::setprecision(0) << m.centroid << " Hz  onsets " << m.onsets << "  width " << std::setprecision(2)
              << m.width << "  swell " << m.swell << std::setprecision(4) << "  dc " << m.heldDc << "\n";

    EXPECT_TRUE(m.finite);
    EXPECT_LE(m.peak, 1.0);
    EXPECT_LT(m.heldDc, 0.002) << "the output sits off zero";
    EXPECT_GE(m.loudness, kBandLow) << "too quiet against the bank";
    EXPECT_LE(m.loudness, kBandHigh) << "too loud against the bank";

    if (category == "Pad" || category == "Strings" || category == "Choir")
    {
        EXPECT_GT(m.attack, 0.15) << "should swell in";
    }
    if (category == "Keys" || category == "Bells" || category == "Bass")
    {
        EXPECT_LT(m.attack, 0.03) << "should start at once";
    }
    if (category == "Bells")
    {
        EXPECT_LT(m.heldDecayDb, -6.0) << "should die away while held";
    }
    if (category == "Arp")
    {
        EXPECT_GE(m.onsets, 8) << "should step through the held chord";
    }
    if (category == "Brass")
    {
        EXPECT_GT(m.swell, 1.1) << "the filter should open on the attack";
    }
    if (category == "Strings" || category == "Choir")
    {
        EXPECT_GT(m.width, 0.15) << "should be a wide ensemble";
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, PresetSound, ::testing::Range(0, 50), presetTestName);

// Each preset against its row of the bank table: its loudness within 1 dB of
// the row's, its reverb and delay types as the row names them. The test's
// name carries the preset's.
class PresetAsInTheBankTable : public ::testing::TestWithParam<int>
{
};

TEST_P(PresetAsInTheBankTable, LoudnessAndEffectTypes)
{
    const int program = GetParam();
    const auto& preset = getFactoryPresets()[std::size_t(program)];
    const PresetRow* row = rowOf(preset.name);
    ASSERT_NE(row, nullptr) << preset.name << " has no row in the bank table";
    VelmoraProcessor processor;
    processor.setCurrentProgram(program);
    EXPECT_EQ(processor.valueTreeState.getParameter("rtype")->getCurrentValueAsText().toStdString(), row->reverb)
        << preset.name << ": reverb type";
    EXPECT_EQ(processor.valueTreeState.getParameter("dmode")->getCurrentValueAsText().toStdString(), row->delay)
        << preset.name << ": delay type";
    EXPECT_NEAR(measure(renderPhrase(program)).loudness, row->loudness, kLoudnessTolerance)
        << preset.name << ": loudness moved";
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, PresetAsInTheBankTable, ::testing::Range(0, 50), presetTestName);

// The bank table above names every preset of the bank once, in bank order.
TEST(PresetBankSound, TheBankTableHasOneRowPerPreset)
{
    const auto& bank = getFactoryPresets();
    ASSERT_EQ(std::size(kBank), bank.size());
    for (std::size_t i = 0; i < bank.size(); ++i)
        EXPECT_STREQ(kBank[i].name, bank[i].name) << "row " << i;
}

// Stepping through the bank: levels close together, basses darker than leads.
TEST(PresetBankSound, LevelsAreMatchedAndBassesSitBelowLeads)
{
    std::vector<std::string> outside;
    double bassCentroid = 0.0, leadCentroid = 0.0;
    for (int program = 0; program < 50; ++program)
    {
        const auto m = measure(renderPhrase(program));
        if (m.loudness < kInnerLow || m.loudness > kInnerHigh)
            outside.push_back(getFactoryPresets()[std::size_t(program)].name);
        if (program >= 1 && program <= 6)
            bassCentroid += m.centroid / 6.0;
        if (program >= 7 && program <= 12)
            leadCentroid += m.centroid / 6.0;
    }
    EXPECT_LE(static_cast<int>(outside.size()), kAllowedOutsideInner)
        << "outside the inner band: " << ::testing::PrintToString(outside);
    EXPECT_LT(bassCentroid * 2.0, leadCentroid);
}

} // namespace
} // namespace velmora
