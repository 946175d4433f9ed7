#include "VelmoraProcessor.h"

#include "ParameterLayout.h"

#include <algorithm>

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

void VelmoraProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int size = std::max(64, maximumExpectedSamplesPerBlock);
    engine.prepare(sampleRate, size);
    renderLeft.assign(static_cast<std::size_t>(size), 0.0f);
    renderRight = renderLeft;
    keyboardState.reset();
}

void VelmoraProcessor::releaseResources() {}

void VelmoraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // Notes played on the on-screen keyboard join the host's MIDI.
    keyboardState.processNextMidiBuffer(midiMessages, 0, numSamples, true);

    // The only moment in the block at which parameter values are taken.
    for (std::size_t i = 0; i < kNumParams; ++i)
        engine.params[i] = rawParams[i]->load(std::memory_order_relaxed);

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 20.0 && *bpm < 400.0)
                    engine.tempoBpm = static_cast<float>(*bpm);

    // Only a block larger than the host announced in prepareToPlay allocates.
    if (renderLeft.size() < static_cast<std::size_t>(numSamples))
    {
        renderLeft.resize(static_cast<std::size_t>(numSamples), 0.0f);
        renderRight.resize(static_cast<std::size_t>(numSamples), 0.0f);
    }

    // Every event takes effect at its own sample: render up to it, then apply it.
    int done = 0;
    for (const auto metadata : midiMessages)
    {
        const int position = juce::jlimit(0, numSamples, metadata.samplePosition);
        if (position > done)
        {
            engine.render(renderLeft.data() + done, renderRight.data() + done, position - done);
            done = position;
        }
        handleMidiEvent(metadata.getMessage());
    }
    if (done < numSamples)
        engine.render(renderLeft.data() + done, renderRight.data() + done, numSamples - done);

    buffer.clear();
    const int numChannels = buffer.getNumChannels();
    if (numChannels >= 2)
    {
        buffer.copyFrom(0, 0, renderLeft.data(), numSamples);
        buffer.copyFrom(1, 0, renderRight.data(), numSamples);
    }
    else if (numChannels == 1)
    {
        float* mono = buffer.getWritePointer(0);
        for (int i = 0; i < numSamples; ++i)
            mono[i] = 0.5f * renderLeft[static_cast<std::size_t>(i)] + 0.5f * renderRight[static_cast<std::size_t>(i)];
    }

    outputLevel.store(engine.peakLevel);
}

void VelmoraProcessor::handleMidiEvent(const juce::MidiMessage& message) noexcept
{
    engine.handleMidiEvent(message.getRawData(), message.getRawDataSize());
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
