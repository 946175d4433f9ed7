// What the host learns from the processor before any sound: fixed answers and buses.
#include "plugin/VelmoraProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora
{
namespace
{

TEST(Processor, GivesTheFixedAnswers)
{
    VelmoraProcessor processor;
    EXPECT_EQ(processor.getName(), "Velmora");
    EXPECT_EQ(processor.getTailLengthSeconds(), 12.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsMPE());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_FALSE(processor.canAddBus(false));
    EXPECT_FALSE(processor.canAddBus(true));
    EXPECT_FALSE(processor.canRemoveBus(false));
    EXPECT_EQ(processor.outputLevel.load(), 0.0f);
    EXPECT_EQ(processor.currentProgram.load(), 0);
}

TEST(Processor, CreatesOneProcessorPerCall)
{
    std::unique_ptr<juce::AudioProcessor> first(createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second(createPluginFilter());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(dynamic_cast<VelmoraProcessor*>(first.get()), nullptr);
}

TEST(Processor, HasOneStereoOutputNamedOutputAndNoInput)
{
    VelmoraProcessor processor;
    EXPECT_EQ(processor.getBusCount(true), 0);
    ASSERT_EQ(processor.getBusCount(false), 1);
    auto* bus = processor.getBus(false, 0);
    EXPECT_EQ(bus->getName(), "Output");
    EXPECT_TRUE(bus->isEnabledByDefault());
    EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
}

TEST(Processor, AcceptsStereoAndMonoOutputsOnly)
{
    struct Case
    {
        const char* what;
        juce::AudioChannelSet output;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo", juce::AudioChannelSet::stereo(), true},
        {"mono", juce::AudioChannelSet::mono(), true},
        {"5.1 surround", juce::AudioChannelSet::create5point1(), false},
        {"quadraphonic", juce::AudioChannelSet::quadraphonic(), false},
        {"LCR", juce::AudioChannelSet::createLCR(), false},
        {"disabled", juce::AudioChannelSet::disabled(), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelmoraProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted);

        // Negotiation: a refused layout leaves the stereo default in place.
        EXPECT_EQ(processor.setBusesLayout(layout), c.accepted);
        const auto expected = c.accepted ? c.output : juce::AudioChannelSet::stereo();
        EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), expected);
    }
}

TEST(Processor, IsSilentUntilANotePlaysThenSounds)
{
    VelmoraProcessor processor;
    processor.valueTreeState.getParameter("tape")->setValueNotifyingHost(0.0f); // no tape delay
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(channel, i, 0.5f);
    juce::MidiBuffer none;
    processor.processBlock(buffer, none);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 10);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 10), 0.0f); // nothing before the note's own sample
    EXPECT_GT(buffer.getMagnitude(0, 10, 1), 0.0f); // and it starts right there
    EXPECT_GT(buffer.getMagnitude(0, 11, 245), 0.01f);
}

} // namespace
} // namespace velmora
