// velmora-render as a user meets it: arguments in, a WAV file or one line of
// complaint out. Runs the tool's whole path in-process, files included.
#include "RenderTool.h"
#include "plugin/VelmoraProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace velmora
{
namespace
{

struct ToolRun
{
    int status = 0;
    std::string out;
    std::string err;
};

ToolRun runTool(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.status = runRenderTool(args, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 0.0;
};

Stereo readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    Stereo result;
    if (reader == nullptr || reader->numChannels != 2)
        return result;
    const auto frames = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(2, frames);
    reader->read(&buffer, 0, frames, 0, true, true);
    result.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    result.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
    result.sampleRate = reader->sampleRate;
    return result;
}

// A Standard MIDI File at 960 ticks per quarter. tempoAt lists (tick, BPM);
// with asFormat1 the tempo map sits in a track of its own, as sequencers write it.
void writeMidi(const juce::File& file, const std::vector<std::pair<int, double>>& tempoAt,
               const std::vector<juce::MidiMessage>& notes, bool asFormat1)
{
    juce::MidiMessageSequence tempoTrack;
    for (const auto& [tick, bpm] : tempoAt)
    {
        auto tempo = juce::MidiMessage::tempoMetaEvent(static_cast<int>(std::lround(60.0e6 / bpm)));
        tempo.setTimeStamp(tick);
        tempoTrack.addEvent(tempo);
    }
    juce::MidiMessageSequence noteTrack;
    for (const auto& note : notes)
        noteTrack.addEvent(note);
    if (!asFormat1)
        noteTrack.addSequence(tempoTrack, 0.0);
    noteTrack.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(960);
    if (asFormat1)
        midi.addTrack(tempoTrack);
    midi.addTrack(noteTrack);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(midi.writeTo(stream, asFormat1 ? 1 : 0));
}

juce::MidiMessage at(juce::MidiMessage message, int tick)
{
    message.setTimeStamp(tick);
    return message;
}

class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile("velmora-render-test");
        ASSERT_TRUE(root.createDirectory());
        inputs = root.getChildFile("inputs");
        outputs = root.getChildFile("outputs");
        ASSERT_TRUE(inputs.createDirectory());
        ASSERT_TRUE(outputs.createDirectory());
    }

    void TearDown() override { root.deleteRecursively(); }

    std::string input(const char* name) const { return inputs.getChildFile(name).getFullPathName().toStdString(); }
    std::string output(const char* name) const { return outputs.getChildFile(name).getFullPathName().toStdString(); }

    int filesInOutputs() const
    {
        return outputs.getNumberOfChildFiles(juce::File::findFilesAndDirectories); // hidden ones too
    }

    juce::File root;
    juce::File inputs;
    juce::File outputs;
};

// A patch whose arpeggio steps stand apart as bursts in silence.
const std::vector<std::string> kDryArpeggio = {"--set", "arp=UP",   "--set", "arprate=1/16", "--set", "arpgate=0.3",
                                               "--set", "aa=0.001", "--set", "ar=0.001",     "--set", "rmix=0",
                                               "--set", "dmix=0",   "--set", "ens=0",        "--set", "tape=0",
                                               "--set", "drift=0",  "--set", "crush=0"};

// Where a burst starts: the first sample above -60 dBFS after at least 400 below it.
std::vector<long> burstOnsets(const std::vector<float>& x)
{
    std::vector<long> onsets;
    long quiet = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (std::abs(x[i]) < 0.001f)
        {
            ++quiet;
            continue;
        }
        if (quiet >= 400)
            onsets.push_back(static_cast<long>(i));
        quiet = 0;
    }
    return onsets;
}

TEST_F(RenderTool, BadInputGetsOneLineANonZeroExitAndNoFile)
{
    ASSERT_TRUE(inputs.getChildFile("notes.txt").replaceWithText("these are not notes\n"));
    ASSERT_TRUE(inputs.getChildFile("empty.mid").replaceWithText(""));
    writeMidi(inputs.getChildFile("silent.mid"), {{0, 120.0}}, {at(juce::MidiMessage::controllerEvent(1, 7, 100), 0)},
              true);
    writeMidi(inputs.getChildFile("ok.mid"), {},
              {at(juce::MidiMessage::noteOn(1, 60, 0.8f), 0), at(juce::MidiMessage::noteOff(1, 60), 480)}, false);
    ASSERT_TRUE(inputs.getChildFile("foreign.state").replaceWithText("<?xml version=\"1.0\"?><Other/>"));

    const std::string out = output("render.wav");
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--preset", "No Such Sound", "--out", out},
         "unknown preset 'No Such Sound'; the presets are: Init, Cold Bass Machine,"},
        {{"--preset", "50", "--out", out}, "preset index 50 is out of range: the presets are 0 to 49"},
        {{"--preset", "-1", "--out", out}, "preset index -1 is out of range: the presets are 0 to 49"},
        {{"--set", "loudness=3", "--out", out}, "unknown parameter id 'loudness'"},
        {{"--set", "cutoff=30000", "--out", out}, "30000 is out of range: cutoff takes 20 to 20000 Hz"},
        {{"--set", "cutoff=bright", "--out", out}, "'bright' is not a number: cutoff takes 20 to 20000 Hz"},
        {{"--set", "rmix=nan", "--out", out}, "'nan' is not a number: rmix takes 0 to 1 %, as a fraction"},
        {{"--set", "o1wave=BUZZ", "--out", out}, "o1wave takes 0 to 6 (SAW|PULSE|TRI|SINE|VOX|METAL|WAVE)"},
        {{"--set", "o2semi=1.5", "--out", out}, "1.5 is not a whole step: o2semi takes -12 to 12 st"},
        {{"--set", "cutoff", "--out", out}, "--set takes ID=VALUE, not 'cutoff'"},
        {{"--midi", input("missing.mid"), "--out", out}, "missing.mid does not exist"},
        {{"--midi", inputs.getFullPathName().toStdString(), "--out", out}, "inputs is a folder, not a MIDI file"},
        {{"--midi", input("notes.txt"), "--out", out}, "notes.txt is not a Standard MIDI File"},
        {{"--midi", input("empty.mid"), "--out", out}, "empty.mid is not a Standard MIDI File"},
        {{"--midi", input("silent.mid"), "--out", out}, "silent.mid has no notes"},
        {{"--state", input("foreign.state"), "--out", out}, "foreign.state is not a state saved by Velmora"},
        {{"--state", input("notes.txt"), "--out", out}, "notes.txt is not a state saved by Velmora"},
        {{"--state", input("missing.state"), "--out", out}, "cannot read state file"},
        {{"--midi", input("ok.mid"), "--out", output("no/such/folder.wav")}, "its folder does not exist"},
        {{"--midi", input("ok.mid"), "--out", outputs.getFullPathName().toStdString()}, "it is a folder"},
        {{"--midi", input("ok.mid"), "--out", "/proc/velmora-render-test.wav"}, "cannot write /proc/"},
        {{"--rate", "1000", "--out", out}, "sample rate '1000' is out of range: whole hertz from 22050 to 192000"},
        {{"--rate", "44100.5", "--out", out}, "sample rate '44100.5' is out of range"},
        {{"--rate", "fast", "--out", out}, "sample rate 'fast' is out of range"},
        {{"--block", "0", "--out", out}, "block size '0' is out of range: whole samples from 1 to 8192"},
        {{"--block", "9000", "--out", out}, "block size '9000' is out of range"},
        {{"--tempo", "400", "--out", out}, "tempo '400' is out of range: above 20 and below 400 BPM"},
        {{"--tail", "-1", "--out", out}, "tail '-1' is out of range: 0 to 300 seconds"},
        {{"--format", "mp3", "--out", out}, "unknown sample format 'mp3': s16, s24 or f32"},
        {{"--preset", "Init"}, "no output file: give --out FILE.wav"},
        {{"--preset", "1", "--state", input("foreign.state"), "--out", out}, "give either --preset or --state"},
        {{"--loud", "--out", out}, "unknown option --loud"},
        {{"render.wav"}, "unexpected argument 'render.wav'"},
        {{"--out", out, "--midi"}, "--midi needs a value"},
    };
    for (const auto& c : cases)
    {
        std::string line;
        for (const auto& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        const auto run = runTool(c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("velmora-render: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(filesInOutputs(), 0);
    }
    EXPECT_FALSE(juce::File("/proc/velmora-render-test.wav").exists());
}

TEST_F(RenderTool, TheSameSettingsGiveTheSameBytes)
{
    writeMidi(inputs.getChildFile("phrase.mid"), {{0, 100.0}},
              {at(juce::MidiMessage::noteOn(1, 48, 0.9f), 0), at(juce::MidiMessage::noteOn(1, 55, 0.5f), 130),
               at(juce::MidiMessage::controllerEvent(1, 1, 90), 700), at(juce::MidiMessage::noteOff(1, 48), 1900),
               at(juce::MidiMessage::noteOff(1, 55), 2500)},
              true);

    // Presets with the arpeggiator's random order, the delay, the cassette and drift.
    const std::vector<std::vector<std::string>> settings = {
        {"--preset", "Random Stars", "--tail", "1"},
        {"--preset", "Static Radio", "--midi", input("phrase.mid"), "--block", "100", "--format", "f32"},
        {"--preset", "48", "--rate", "44100", "--format", "s16", "--tail", "2"},
    };
    for (const auto& args : settings)
    {
        SCOPED_TRACE(args[1]);
        auto first = args;
        first.insert(first.end(), {"--out", output("first.wav")});
        auto second = args;
        second.insert(second.end(), {"--out", output("second.wav")});
        ASSERT_EQ(runTool(first).status, 0);
        ASSERT_EQ(runTool(second).status, 0);
        juce::MemoryBlock a, b;
        ASSERT_TRUE(outputs.getChildFile("first.wav").loadFileAsData(a));
        ASSERT_TRUE(outputs.getChildFile("second.wav").loadFileAsData(b));
        EXPECT_GT(a.getSize(), 10000u);
        EXPECT_TRUE(a == b);
    }
}

TEST_F(RenderTool, ASavedStateRendersLikeThePresetItCameFrom)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram(41);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    ASSERT_TRUE(inputs.getChildFile("arp.state").replaceWithData(state.getData(), state.getSize()));

    ASSERT_EQ(runTool({"--preset", "Night Train Arp", "--tail", "1", "--out", output("preset.wav")}).status, 0);
    ASSERT_EQ(runTool({"--state", input("arp.state"), "--tail", "1", "--out", output("state.wav")}).status, 0);
    juce::MemoryBlock fromPreset, fromState;
    ASSERT_TRUE(outputs.getChildFile("preset.wav").loadFileAsData(fromPreset));
    ASSERT_TRUE(outputs.getChildFile("state.wav").loadFileAsData(fromState));
    EXPECT_TRUE(fromPreset == fromState);
}

TEST_F(RenderTool, LengthPeakAndSettingsReachTheFile)
{
    // The built-in phrase ends with its last note-off at 7.9 beats.
    const auto run = runTool({"--tail", "1.5", "--tempo", "120", "--format", "f32", "--out", output("a.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto plain = readWav(outputs.getChildFile("a.wav"));
    EXPECT_EQ(plain.sampleRate, 48000.0);
    EXPECT_EQ(plain.left.size(), std::size_t(7.9 * 24000 + 1.5 * 48000));
    EXPECT_NE(run.out.find("a.wav: 5.45 s at 48000 Hz f32, peak -"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("x real time)"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);

    // Master volume 24 dB down, applied after the preset: the peak follows.
    ASSERT_EQ(runTool({"--preset", "Init", "--set", "volume=-30", "--tail", "1.5", "--format", "f32", "--out",
                       output("b.wav")})
                  .status,
              0);
    const auto quiet = readWav(outputs.getChildFile("b.wav"));
    const auto peakOf = [](const Stereo& s)
    {
        float peak = 0.0f;
        for (std::size_t i = 0; i < s.left.size(); ++i)
            peak = std::max({peak, std::abs(s.left[i]), std::abs(s.right[i])});
        return peak;
    };
    EXPECT_GT(peakOf(plain), 0.05f);
    EXPECT_NEAR(20.0 * std::log10(double(peakOf(quiet)) / double(peakOf(plain))), -24.0, 1.5);

    // Without --tail the render stops after a second below -90 dBFS.
    ASSERT_EQ(runTool({"--rate", "44100", "--format", "f32", "--out", output("c.wav")}).status, 0);
    const auto tail = readWav(outputs.getChildFile("c.wav"));
    const std::size_t end = std::size_t(std::llround(7.9 * 44100 / 2));
    ASSERT_GT(tail.left.size(), end + 44100);
    EXPECT_LT(tail.left.size(), end + 30 * 44100);
    float lastSecond = 0.0f;
    for (std::size_t i = tail.left.size() - 44100; i < tail.left.size(); ++i)
        lastSecond = std::max({lastSecond, std::abs(tail.left[i]), std::abs(tail.right[i])});
    EXPECT_LT(lastSecond, 3.17e-5f);
}

TEST_F(RenderTool, TheArpeggioFollowsTheTempoMap)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> tempi; // (tick, BPM)
        bool format1;
        std::vector<std::string> extra;
        double stepBefore; // samples per 1/16 before the change (and after, without one)
        double stepAfter;
    };
    // Notes held from beat 0 to beat 12; the change (if any) is at beat 8.
    const Case cases[] = {
        {"120 then 60 BPM at beat 8, format 1", {{0, 120.0}, {8 * 960, 60.0}}, true, {}, 6000.0, 12000.0},
        {"90 then 150 BPM at beat 8, format 0", {{0, 90.0}, {8 * 960, 150.0}}, false, {}, 8000.0, 4800.0},
        {"no tempo in the file: --tempo 100", {}, false, {"--tempo", "100"}, 7200.0, 7200.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeMidi(inputs.getChildFile("arp.mid"), c.tempi,
                  {at(juce::MidiMessage::noteOn(1, 72, 0.8f), 0), at(juce::MidiMessage::noteOff(1, 72), 12 * 960)},
                  c.format1);
        std::vector<std::string> args = {"--midi", input("arp.mid"), "--tail",         "0", "--format",
                                         "f32",    "--out",          output("arp.wav")};
        args.insert(args.end(), kDryArpeggio.begin(), kDryArpeggio.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;

        const auto audio = readWav(outputs.getChildFile("arp.wav"));
        const double change = 8.0 * 4.0 * c.stepBefore; // beat 8, four steps a beat
        const auto onsets = burstOnsets(audio.left);
        ASSERT_GT(onsets.size(), 20u) << run.out;
        EXPECT_NEAR(double(onsets.front()), c.stepBefore, 30.0); // the second step: the first has no silence before it
        int before = 0;
        int after = 0;
        for (std::size_t i = 1; i < onsets.size(); ++i)
        {
            const double gap = double(onsets[i] - onsets[i - 1]);
            if (double(onsets[i]) < change)
            {
                EXPECT_NEAR(gap, c.stepBefore, 30.0) << "at " << onsets[i];
                ++before;
            }
            else if (double(onsets[i - 1]) >= change + c.stepBefore)
            {
                // Past the step that was running at the change (the arpeggiator
                // carries its count across, so that one is in between).
                EXPECT_NEAR(gap, c.stepAfter, 30.0) << "at " << onsets[i];
                ++after;
            }
        }
        EXPECT_GE(before, 30);
        EXPECT_GE(after, 12);
    }
}

} // namespace
} // namespace velmora
