#include "VelmoraProcessor.h"

#include "ParameterLayout.h"

namespace velmora
{
juce::AudioProcessor::BusesProperties VelmoraProcessor::makeBuses()
{
    // One stereo output, no audio input.
    return BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

VelmoraProcessor::VelmoraProcessor()
    : juce::AudioProcessor(makeBuses()),
      valueTreeState(*this, nullptr, "Velmora", createParameterLayout())
{
    for (std::size_t i = 0; i < kNumParams; ++i)
    {
        rawParams[i] = valueTreeState.getRawParameterValue(kParamSpecs[i].id);
        jassert(rawParams[i] != nullptr);
    }
}

VelmoraProcessor::~VelmoraProcessor() = default;

const juce::String VelmoraProcessor::getName() const
{
    return "Velmora";
}

void VelmoraProcessor::prepareToPlay(double, int) {}

void VelmoraProcessor::releaseResources() {}

void VelmoraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // No sound source exists yet: the instrument is silent.
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double VelmoraProcessor::getTailLengthSeconds() const
{
    return 12.0;
}

bool VelmoraProcessor::acceptsMidi() const
{
    return true;
}

bool VelmoraProcessor::producesMidi() const
{
    return false;
}

bool VelmoraProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* VelmoraProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool VelmoraProcessor::hasEditor() const
{
    return true;
}

// Until the factory bank exists there is one unnamed program.
int VelmoraProcessor::getNumPrograms()
{
    return 1;
}

int VelmoraProcessor::getCurrentProgram()
{
    return 0;
}

void VelmoraProcessor::setCurrentProgram(int) {}

const juce::String VelmoraProcessor::getProgramName(int)
{
    return {};
}

void VelmoraProcessor::changeProgramName(int, const juce::String&) {}

// Saved state arrives with the preset bank; nothing is written or read yet.
void VelmoraProcessor::getStateInformation(juce::MemoryBlock&) {}

void VelmoraProcessor::setStateInformation(const void*, int) {}

bool VelmoraProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

} // namespace velmora

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velmora::VelmoraProcessor();
}
