#pragma once

#include "engine/MidiEventList.h"
#include "engine/SynthEngine.h"
#include "params/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace velmora
{

// The object the host drives: identity, buses and the parameter set.
class VelmoraProcessor : public juce::AudioProcessor
{
public:
    VelmoraProcessor();
    ~VelmoraProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // A host stopping or restarting the instance: silence, no old tail.
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // One MIDI message, applied at the current point of the block.
    void handleMidiEvent(const juce::MidiMessage& message) noexcept;

    juce::AudioProcessorValueTreeState valueTreeState;
    juce::MidiKeyboardState keyboardState;
    std::atomic<float> outputLevel{0.0f};
    std::atomic<int> currentProgram{0};
    SynthEngine engine;
    // Entry i is the live real-unit value of row i of kParamSpecs.
    std::array<std::atomic<float>*, kNumParams> rawParams{};
    std::vector<float> renderLeft;
    std::vector<float> renderRight;
    MidiEventList midiEvents; // the block's MIDI, handed to the engine

private:
    static BusesProperties makeBuses();

    // A host that picks a program from a thread other than the message thread
    // and then restores a state (one reopening a project does) would have the
    // program's values reach it after the state's: the framework holds reports
    // made on such a thread until the next block and drops those made while a
    // state is restored. The restored values are reported once more, shortly
    // after the restore, so that the host ends up with them.
    void reportRestoredValuesLater(const std::array<float, kNumParams>& positions);
    void stopLateReport();

    std::atomic<bool> programChosenOffMessageThread{false};
    std::atomic<int> stateGeneration{0};
    std::atomic<bool> closing{false};
    std::thread lateReport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoraProcessor)
};

} // namespace velmora
