// Programs and saved state through the processor: the factory bank as the
// host's program list, a project's settings saved and restored, and state
// data that is not ours ignored without a trace.
#include "plugin/VelmoraProcessor.h"
#include "presets/FactoryPresets.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorParamById.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora
{
namespace
{

using Values = std::array<float, kNumParams>;

Values valuesOf(const VelmoraProcessor& processor)
{
    Values values{};
    for (std::size_t i = 0; i < kNumParams; ++i)
        values[i] = processor.rawParams[i]->load();
    return values;
}

float valueOf(const VelmoraProcessor& processor, const char* id)
{
    return processor.rawParams[static_cast<std::size_t>(findParamIndex(id))]->load();
}

juce::MemoryBlock saved(VelmoraProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restore(VelmoraProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// The saved form around any XML text: magic, length, text, a trailing 0.
juce::MemoryBlock container(const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    out.flush();
    return block;
}

std::string textOf(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

// Every parameter moved away from its default to a legal value of its own.
void moveEveryParameter(VelmoraProcessor& processor, unsigned seed)
{
    std::mt19937 random(seed);
    for (const auto& spec : kParamSpecs)
    {
        auto* parameter = processor.valueTreeState.getParameter(spec.id);
        float normalised = std::uniform_real_distribution<float>(0.05f, 0.95f)(random);
        if (std::abs(parameter->convertFrom0to1(normalised) - spec.defaultValue) < 1e-6f)
            normalised = 1.0f;
        parameter->setValueNotifyingHost(normalised);
    }
}

struct ChangeCounter : juce::AudioProcessorListener
{
    int parameterChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

TEST(Programs, TheFactoryBankIsTheProgramList)
{
    VelmoraProcessor processor;
    ASSERT_EQ(processor.getNumPrograms(), 50);
    const auto& bank = getFactoryPresets();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(processor.getProgramName(i), juce::String(bank[std::size_t(i)].name));
    EXPECT_EQ(processor.getProgramName(0), "Init");
    EXPECT_EQ(processor.getProgramName(49), "Siren Tears");
    for (int index : {-1, 50, 1000, std::numeric_limits<int>::min()})
        EXPECT_EQ(processor.getProgramName(index), "") << index;

    processor.changeProgramName(3, "Mine");
    EXPECT_EQ(processor.getProgramName(3), "Minimal Wave Bass");
}

TEST(Programs, ChoosingAPresetSetsEveryParameterAndTellsTheHost)
{
    VelmoraProcessor processor;
    moveEveryParameter(processor, 1);
    ChangeCounter counter;
    processor.addListener(&counter);
    processor.setCurrentProgram(48); // "Cold Wind"
    processor.removeListener(&counter);

    EXPECT_EQ(processor.getCurrentProgram(), 48);
    EXPECT_EQ(counter.parameterChanges, static_cast<int>(kNumParams));
    EXPECT_FLOAT_EQ(valueOf(processor, "volume"), 9.0f);
    EXPECT_EQ(valueOf(processor, "ftype"), 2.0f);
    EXPECT_EQ(valueOf(processor, "fkey"), 1.0f);
    // What the preset does not list is back at its default.
    EXPECT_EQ(valueOf(processor, "o1wave"), 0.0f);
    EXPECT_EQ(valueOf(processor, "rtype"), 1.0f);

    processor.setCurrentProgram(7); // "Cathedral Lead" lists no filter type
    EXPECT_EQ(valueOf(processor, "ftype"), 0.0f);
    processor.setCurrentProgram(0);
    for (std::size_t i = 0; i < kNumParams; ++i)
        EXPECT_NEAR(processor.rawParams[i]->load(), kParamSpecs[i].defaultValue,
                    1e-6f * std::max(1.0f, std::abs(kParamSpecs[i].defaultValue)))
            << kParamSpecs[i].id;
}

TEST(Programs, AnIndexOutsideTheBankChangesNothing)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram(5);
    testing::setPlainById(processor, "cutoff", 1234.0f);
    const auto before = valuesOf(processor);
    for (int index : {-1, 50, 51, std::numeric_limits<int>::max()})
    {
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), 5) << index;
        EXPECT_EQ(valuesOf(processor), before) << index;
    }
}

TEST(State, ASavedProjectComesBackInAFreshInstance)
{
    VelmoraProcessor original;
    original.setCurrentProgram(12);
    moveEveryParameter(original, 7);
    const auto block = saved(original);

    VelmoraProcessor reloaded;
    restore(reloaded, block);
    EXPECT_EQ(reloaded.getCurrentProgram(), 12);
    EXPECT_EQ(valuesOf(reloaded), valuesOf(original));
    // Saving what was restored gives the same bytes.
    EXPECT_EQ(saved(reloaded), block);
}

// A value must not drift by its last bits from one save to the next: every
// preset and many random settings come back exactly, and save the same bytes.
TEST(State, ValuesComeBackExactlyThroughEverySaveAndLoad)
{
    for (int round = 0; round < 50 + 30; ++round)
    {
        VelmoraProcessor original;
        if (round < 50)
            original.setCurrentProgram(round);
        else
            moveEveryParameter(original, static_cast<unsigned>(round));
        const auto block = saved(original);
        VelmoraProcessor reloaded;
        restore(reloaded, block);
        EXPECT_EQ(valuesOf(reloaded), valuesOf(original)) << round;
        EXPECT_EQ(saved(reloaded), block) << round;
    }
}

TEST(State, AKnobMovedAfterAPresetKeepsItsValueAndTheProgram)
{
    VelmoraProcessor original;
    original.setCurrentProgram(12);
    testing::setPlainById(original, "cutoff", 432.0f);
    const float moved = valueOf(original, "cutoff");

    VelmoraProcessor reloaded;
    restore(reloaded, saved(original));
    EXPECT_EQ(reloaded.getCurrentProgram(), 12);
    EXPECT_EQ(valueOf(reloaded, "cutoff"), moved);
    EXPECT_EQ(valuesOf(reloaded), valuesOf(original));
}

TEST(State, TheSavedBytesAreTheXmlContainer)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram(33);
    const auto block = saved(processor);
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    EXPECT_EQ(bytes[0], 0x56); // "VC2!" little-endian 0x21324356
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto xml = juce::parseXML(juce::String(textOf(block)));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Velmora");
    EXPECT_EQ(xml->getIntAttribute("program", -1), 33);
    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
    {
        ++params;
        const int index = findParamIndex(child->getStringAttribute("id").toStdString());
        ASSERT_GE(index, 0);
        EXPECT_EQ(static_cast<float>(child->getDoubleAttribute("value")),
                  processor.rawParams[static_cast<std::size_t>(index)]->load());
    }
    EXPECT_EQ(params, static_cast<int>(kNumParams));
}

// Hand-written states, as other versions or other tools might write them.
TEST(State, ForgivingReadingOfWellFormedStates)
{
    struct Case
    {
        const char* what;
        std::string xml;
        int program;
        std::vector<std::pair<const char*, float>> expected;
    };
    const Case cases[] = {
        {"no program attribute", R"(<Velmora><PARAM id="cutoff" value="800"/></Velmora>)", 0, {{"cutoff", 800.0f}}},
        {"missing PARAMs take their defaults", R"(<Velmora program="3"><PARAM id="reso" value="0.5"/></Velmora>)", 3,
         {{"reso", 0.5f}, {"cutoff", 2500.0f}, {"volume", -6.0f}, {"o2wave", 1.0f}}},
        {"root name in another case", R"(<VELMORA program="4"><PARAM id="fenv" value="-0.5"/></VELMORA>)", 4,
         {{"fenv", -0.5f}}},
        {"over-range values are limited", R"(<Velmora><PARAM id="cutoff" value="99999"/><PARAM id="ftype" value="17"/><PARAM id="volume" value="-100"/></Velmora>)",
         0, {{"cutoff", 20000.0f}, {"ftype", 3.0f}, {"volume", -30.0f}}},
        {"unknown ids change nothing", R"(<Velmora program="2"><PARAM id="nonsense" value="5"/><PARAM id="dmix" value="0.25"/></Velmora>)",
         2, {{"dmix", 0.25f}}},
        {"a program outside the bank is kept", R"(<Velmora program="77"/>)", 77, {{"cutoff", 2500.0f}}},
        {"values that are not numbers take defaults", R"(<Velmora><PARAM id="cutoff" value="loud"/><PARAM id="reso" value="nan"/><PARAM id="fenv" value="inf"/><PARAM id="glide"/></Velmora>)",
         0, {{"cutoff", 2500.0f}, {"reso", 0.2f}, {"fenv", 0.3f}, {"glide", 0.0f}}},
        {"a stepped value snaps to a whole semitone", R"(<Velmora><PARAM id="o2semi" value="4.4"/></Velmora>)", 0,
         {{"o2semi", 4.0f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelmoraProcessor processor;
        processor.setCurrentProgram(9);
        moveEveryParameter(processor, 3);
        restore(processor, container("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + c.xml));
        EXPECT_EQ(processor.getCurrentProgram(), c.program);
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR(valueOf(processor, id), value, 1e-4f * std::max(1.0f, std::abs(value))) << id;
        // The live state keeps our own root name and never carries the program.
        const auto root = processor.valueTreeState.copyState();
        EXPECT_EQ(root.getType().toString(), "Velmora");
        EXPECT_FALSE(root.hasProperty("program"));
    }
}

TEST(State, DataThatIsNotOurStateChangesNothing)
{
    VelmoraProcessor good;
    good.setCurrentProgram(20);
    const auto valid = saved(good);
    const std::string validText = textOf(valid);

    auto withLength = [&valid](juce::uint32 length) {
        auto block = valid;
        auto* bytes = static_cast<unsigned char*>(block.getData());
        for (int b = 0; b < 4; ++b)
            bytes[4 + b] = static_cast<unsigned char>(length >> (8 * b));
        return block;
    };
    auto invalidUtf8 = validText;
    invalidUtf8.replace(invalidUtf8.find("cutoff"), 1, "\xff");
    std::string deep = "<?xml version=\"1.0\"?> <Velmora program=\"1\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::string deepQuoted = "<Velmora>";
    for (int i = 0; i < 200000; ++i)
        deepQuoted += "<a x=\"/>\"><!-- </a> -->";
    std::mt19937 random(11);
    juce::MemoryBlock noise(3 * 1024 * 1024);
    for (std::size_t i = 0; i < noise.getSize(); ++i)
        static_cast<unsigned char*>(noise.getData())[i] = static_cast<unsigned char>(random());
    auto noiseAfterMagic = noise;
    std::memcpy(noiseAfterMagic.getData(), valid.getData(), 4);

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"8 bytes", juce::MemoryBlock(valid.getData(), 8)},
        {"wrong magic", [&] { auto b = valid; static_cast<char*>(b.getData())[0] = 'X'; return b; }()},
        {"zero length", withLength(0)},
        {"negative length", withLength(0xfffffff0u)},
        {"length beyond the data", withLength(static_cast<juce::uint32>(valid.getSize() + 100))},
        {"cut short", juce::MemoryBlock(valid.getData(), valid.getSize() / 2)},
        {"text that is not XML", container("this is not xml at all")},
        {"another root", container("<?xml version=\"1.0\"?> <Other program=\"3\"><PARAM id=\"cutoff\" value=\"99\"/></Other>")},
        {"invalid UTF-8", container(invalidUtf8)},
        {"deeply nested", container(deep)},
        {"deeply nested behind quotes and comments", container(deepQuoted)},
        {"megabytes of random bytes", noise},
        {"random bytes after the magic", noiseAfterMagic},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelmoraProcessor processor;
        processor.setCurrentProgram(41);
        testing::setPlainById(processor, "cutoff", 1111.0f);
        const auto before = valuesOf(processor);
        processor.setStateInformation(c.data.getData(), static_cast<int>(c.data.getSize()));
        EXPECT_EQ(processor.getCurrentProgram(), 41);
        EXPECT_EQ(valuesOf(processor), before);
    }
    // A null pointer and a negative size are refused too.
    VelmoraProcessor processor;
    processor.setStateInformation(nullptr, 100);
    processor.setStateInformation(valid.getData(), -5);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

// A host reopening a project may pick the saved program from its own thread
// just before it restores the state (Ardour does). The restored values must be
// the last the host hears of, or it would write the program's values back over
// the user's edits; a program chosen right after the restore still wins.
TEST(State, RestoredValuesAreReportedAgainAfterAProgramChosenOffTheMessageThread)
{
    VelmoraProcessor original;
    original.setCurrentProgram(12);
    testing::setPlainById(original, "cutoff", 432.0f);
    const float moved = valueOf(original, "cutoff");
    const auto block = saved(original);
    const int cutoffIndex = findParamIndex("cutoff");

    struct LateReports : juce::AudioProcessorListener
    {
        std::atomic<bool> restored{false};
        std::atomic<int> cutoffReports{0};
        int cutoff = 0;
        float expected = 0.0f;
        const juce::RangedAudioParameter* parameter = nullptr;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            if (restored && index == cutoff && parameter->convertFrom0to1(value) == expected)
                ++cutoffReports;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    for (const bool hostChoosesAgain : {false, true})
    {
        SCOPED_TRACE(hostChoosesAgain ? "a program chosen after the restore" : "reopening");
        VelmoraProcessor reopened;
        LateReports reports;
        reports.cutoff = cutoffIndex;
        reports.expected = moved;
        reports.parameter = reopened.valueTreeState.getParameter("cutoff");
        reopened.addListener(&reports);
        std::thread([&reopened] { reopened.setCurrentProgram(12); }).join();
        restore(reopened, block);
        reports.restored = true;
        if (hostChoosesAgain)
            reopened.setCurrentProgram(41);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reopened.removeListener(&reports);

        if (hostChoosesAgain)
        {
            EXPECT_EQ(reports.cutoffReports.load(), 0);
            EXPECT_EQ(reopened.getCurrentProgram(), 41);
            EXPECT_NE(valueOf(reopened, "cutoff"), moved);
        }
        else
        {
            EXPECT_EQ(reports.cutoffReports.load(), 1);
            EXPECT_EQ(reopened.getCurrentProgram(), 12);
            EXPECT_EQ(valueOf(reopened, "cutoff"), moved);
        }
    }
}

// The host saves, restores and switches programs on its own thread while the
// audio thread plays: the audio thread allocates nothing and only ever sees
// each parameter at one of the values the other thread set.
TEST(State, SaveRestoreAndProgramsUnderLoad)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram(13);
    const auto stateA = saved(processor);
    const auto valuesA = valuesOf(processor);
    processor.setCurrentProgram(41);
    const auto stateB = saved(processor);
    const auto valuesB = valuesOf(processor);
    processor.setCurrentProgram(13);
    processor.prepareToPlay(48000.0, 256);

    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int round = 0; round < 60; ++round)
        {
            restore(processor, round % 2 == 0 ? stateB : stateA);
            juce::MemoryBlock block;
            processor.getStateInformation(block);
            processor.setCurrentProgram(round % 3 == 0 ? 13 : 41);
        }
        done = true;
    });

    // The MIDI is written before the run, so that only the processor's own
    // allocations are counted on this thread.
    std::vector<juce::MidiBuffer> patterns(24);
    for (int p = 0; p < 24; ++p)
    {
        const int note = 48 + (p * 7) % 36;
        patterns[std::size_t(p)].addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), (p * 37) % 256);
        patterns[std::size_t(p)].addEvent(juce::MidiMessage::noteOn(2, note + 4, 0.7f), (p * 91) % 256);
        patterns[std::size_t(p)].addEvent(juce::MidiMessage::noteOff(1, note - 7), 128);
        if (p == 23)
            patterns[std::size_t(p)].addEvent(juce::MidiMessage::allNotesOff(1), 255);
    }

    juce::AudioBuffer<float> buffer(2, 256);
    long audioAllocations = 0;
    int blocks = 0;
    bool onlyKnownValues = true;
    bool finite = true;
    while (!done || blocks < 200)
    {
        const long before = testing::allocationsOnThisThread();
        processor.processBlock(buffer, patterns[std::size_t(blocks % 24)]);
        audioAllocations += testing::allocationsOnThisThread() - before;
        for (std::size_t i = 0; i < kNumParams; ++i)
        {
            const float v = processor.engine.params[i];
            onlyKnownValues = onlyKnownValues && (v == valuesA[i] || v == valuesB[i]);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                finite = finite && std::isfinite(buffer.getSample(ch, s));
        ++blocks;
    }
    host.join();

    EXPECT_EQ(audioAllocations, 0);
    EXPECT_TRUE(onlyKnownValues);
    EXPECT_TRUE(finite);
}

} // namespace
} // namespace velmora
