#include "VelmoraProcessor.h"

#include "ParameterLayout.h"
#include "editor/VelmoraEditor.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

namespace velmora
{
namespace
{
const juce::Identifier kStateRoot{"Velmora"};
const juce::Identifier kProgramAttribute{"program"};
const juce::Identifier kParamTag{"PARAM"};
const juce::Identifier kParamId{"id"};
const juce::Identifier kParamValue{"value"};

// Deeper than any state we write by far; a parser's recursion ends well
// before the stack does.
constexpr int kMaxXmlDepth = 32;

// How deep the elements of an XML text nest, counted the way a parser would
// meet them (quoted attribute values, comments, CDATA and declarations
// skipped); kMaxXmlDepth + 1 for text that ends inside a tag.
int nestingDepth(std::string_view text)
{
    const auto skipPast = [&text](std::size_t from, std::string_view end) {
        const auto at = text.find(end, from);
        return at == std::string_view::npos ? std::string_view::npos : at + end.size();
    };
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        const auto rest = text.substr(i);
        if (rest.rfind("<!--", 0) == 0)
            i = skipPast(i + 4, "-->");
        else if (rest.rfind("<![CDATA[", 0) == 0)
            i = skipPast(i + 9, "]]>");
        else if (rest.rfind("<?", 0) == 0 || rest.rfind("<!", 0) == 0)
            i = skipPast(i + 2, ">");
        else if (rest.rfind("</", 0) == 0)
        {
            --depth;
            i = skipPast(i + 2, ">");
        }
        else
        {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxXmlDepth)
                return deepest;
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < text.size(); ++j)
            {
                if (quote != 0)
                    quote = text[j] == quote ? 0 : quote;
                else if (text[j] == '"' || text[j] == '\'')
                    quote = text[j];
                else if (text[j] == '>')
                    break;
            }
            if (j >= text.size())
                return kMaxXmlDepth + 1;
            if (text[j - 1] == '/')
                --depth;
            i = j + 1;
        }
        if (i == std::string_view::npos)
            return kMaxXmlDepth + 1;
    }
    return deepest;
}

// The XML text in the framework's byte container (magic, length, text), or
// nothing when the bytes are not such a container, the text is cut short or not valid
// UTF-8, nests deeper than a state ever does, or does not parse.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    // A text that claims more bytes than arrived was cut short on its way.
    if (length <= 0 || length > sizeInBytes - 8)
        return {};
    const auto* text = static_cast<const char*>(data) + 8;
    const int textLength = length;
    if (!juce::CharPointer_UTF8::isValidString(text, textLength))
        return {};

    if (nestingDepth(std::string_view(text, static_cast<std::size_t>(textLength))) > kMaxXmlDepth)
        return {};
    return juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
}

// The travel position at which the parameter reads back exactly `value`
// (limited to the range and moved to a legal step), or the nearest one. The
// framework reads a value back through its position once more, and on a
// skewed range the plain conversion can land a position beside it: a value
// would then drift by its last bits each time a project is saved and opened.
float exactPosition(const juce::RangedAudioParameter& parameter, float value)
{
    const float legal = parameter.getNormalisableRange().snapToLegalValue(value);
    const auto readBack = [&parameter](float position) {
        return parameter.convertFrom0to1(parameter.convertTo0to1(parameter.convertFrom0to1(position)));
    };
    const float start = parameter.convertTo0to1(legal);
    float best = start;
    float bestError = std::abs(readBack(start) - legal);
    float up = start;
    float down = start;
    for (int step = 0; step < 64 && bestError > 0.0f; ++step)
    {
        up = std::min(std::nextafter(up, 2.0f), 1.0f);
        down = std::max(std::nextafter(down, -1.0f), 0.0f);
        for (const float position : {up, down})
        {
            const float error = std::abs(readBack(position) - legal);
            if (error < bestError)
            {
                best = position;
                bestError = error;
            }
        }
    }
    return best;
}

// A value as the framework writes it: decimal text of a finite number.
bool isFiniteNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789.-+eE"))
        return false;
    return std::isfinite(trimmed.getDoubleValue());
}
} // namespace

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
        // The framework starts a parameter at its default's travel position
        // read back, a last bit beside the default on some skewed ranges; a
        // fresh processor stands where choosing the Init program puts it.
        auto* parameter = valueTreeState.getParameter(kParamSpecs[i].id);
        parameter->setValueNotifyingHost(exactPosition(*parameter, kParamSpecs[i].defaultValue));
    }
}

VelmoraProcessor::~VelmoraProcessor()
{
    closing = true;
    stopLateReport();
}

void VelmoraProcessor::stopLateReport()
{
    ++stateGeneration;
    if (lateReport.joinable())
        lateReport.join();
}

void VelmoraProcessor::reportRestoredValuesLater(const std::array<float, kNumParams>& positions)
{
    stopLateReport();
    const int generation = ++stateGeneration;
    lateReport = std::thread([this, positions, generation] {
        // Long enough for the host to have left its restore call; a program
        // chosen or a state restored meanwhile cancels the report.
        for (int wait = 0; wait < 10; ++wait)
        {
            if (closing || stateGeneration != generation)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (std::size_t i = 0; i < kNumParams && stateGeneration == generation; ++i)
            valueTreeState.getParameter(kParamSpecs[i].id)->setValueNotifyingHost(positions[i]);
    });
}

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

void VelmoraProcessor::reset()
{
    engine.reset();
}

void VelmoraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // Notes played on the on-screen keyboard join the host's MIDI.
    keyboardState.processNextMidiBuffer(midiMessages, 0, numSamples, true);

    // The only moment in the block at which parameter values are taken. A
    // host can send a value that is not a number (the framework passes it
    // on): the engine ignores it and keeps the value it had.
    for (std::size_t i = 0; i < kNumParams; ++i)
    {
        const float value = rawParams[i]->load(std::memory_order_relaxed);
        if (std::isfinite(value))
            engine.setParameter(i, value);
    }

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 20.0 && *bpm < 400.0)
                    engine.setTempo(static_cast<float>(*bpm));

    // The block is rendered in pieces no longer than the buffers sized in
    // prepareToPlay (a host may send a longer block than it announced), each
    // with its events; a piece also ends early when the event list is full.
    const int capacity = static_cast<int>(renderLeft.size());
    const int numChannels = buffer.getNumChannels();
    if (capacity == 0)
    {
        buffer.clear(); // never prepared: nothing to play with
        return;
    }
    int done = 0;
    midiEvents.clear();
    auto renderUpTo = [&](int end)
    {
        const int count = end - done;
        engine.process(renderLeft.data(), renderRight.data(), count, midiEvents);
        midiEvents.clear();
        if (numChannels >= 2)
        {
            buffer.copyFrom(0, done, renderLeft.data(), count);
            buffer.copyFrom(1, done, renderRight.data(), count);
        }
        else if (numChannels == 1)
        {
            float* mono = buffer.getWritePointer(0, done);
            for (int i = 0; i < count; ++i)
                mono[i] = 0.5f * renderLeft[static_cast<std::size_t>(i)] + 0.5f * renderRight[static_cast<std::size_t>(i)];
        }
        done = end;
    };

    for (const auto metadata : midiMessages)
    {
        const int position = juce::jlimit(done, numSamples, metadata.samplePosition);
        while (position - done >= capacity)
            renderUpTo(done + capacity);
        if (midiEvents.full())
            renderUpTo(position);
        midiEvents.add(position - done, metadata.data, metadata.numBytes);
    }
    // The last piece also applies events that lie at the very end.
    do
        renderUpTo(std::min(numSamples, done + capacity));
    while (done < numSamples);

    for (int channel = 2; channel < numChannels; ++channel)
        buffer.clear(channel, 0, numSamples);

    outputLevel.store(engine.outputPeak());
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
    return new VelmoraEditor(*this);
}

bool VelmoraProcessor::hasEditor() const
{
    return true;
}

int VelmoraProcessor::getNumPrograms()
{
    return static_cast<int>(getFactoryPresets().size());
}

int VelmoraProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void VelmoraProcessor::setCurrentProgram(int index)
{
    const auto& bank = getFactoryPresets();
    if (static_cast<unsigned>(index) >= bank.size())
        return;
    currentProgram.store(index);
    ++stateGeneration;
    if (!juce::MessageManager::existsAndIsCurrentThread())
        programChosenOffMessageThread = true;

    // Every parameter the preset does not list goes back to its default.
    const auto& preset = bank[static_cast<std::size_t>(index)];
    for (const auto& spec : kParamSpecs)
    {
        float value = spec.defaultValue;
        for (const auto& entry : preset.values)
            if (std::strcmp(entry.id, spec.id) == 0)
                value = entry.value;
        auto* parameter = valueTreeState.getParameter(spec.id);
        parameter->setValueNotifyingHost(exactPosition(*parameter, value));
    }
}

const juce::String VelmoraProcessor::getProgramName(int index)
{
    const auto& bank = getFactoryPresets();
    if (static_cast<unsigned>(index) >= bank.size())
        return {};
    return bank[static_cast<std::size_t>(index)].name;
}

void VelmoraProcessor::changeProgramName(int, const juce::String&) {}

void VelmoraProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = valueTreeState.copyState();
    state.setProperty(kProgramAttribute, currentProgram.load(), nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VelmoraProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = readStateXml(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(kStateRoot))
        return;

    // The live tree always carries our own root name and never the program.
    auto restored = juce::ValueTree::fromXml(*xml);
    juce::ValueTree state(kStateRoot);
    state.copyPropertiesAndChildrenFrom(restored, nullptr);
    const int program = state.getProperty(kProgramAttribute, 0);
    state.removeProperty(kProgramAttribute, nullptr);

    // Every parameter gets the last value the state gives it (as the framework
    // reads it), limited to its range; a parameter the state does not carry,
    // or carries as something that is not a number, takes its default. The
    // parameters are set here to exactly those values, so the framework's
    // own pass over the tree finds nothing left to change.
    std::array<float, kNumParams> positions{};
    for (std::size_t i = 0; i < kNumParams; ++i)
    {
        const auto& spec = kParamSpecs[i];
        auto* parameter = valueTreeState.getParameter(spec.id);
        float value = spec.defaultValue;
        juce::ValueTree last;
        for (auto child : state)
            if (child.hasType(kParamTag) && child.getProperty(kParamId).toString() == spec.id)
                last = child;
        if (last.isValid() && isFiniteNumber(last.getProperty(kParamValue).toString()))
            value = static_cast<float>(last.getProperty(kParamValue).toString().getDoubleValue());
        value = parameter->getNormalisableRange().snapToLegalValue(value);

        if (!last.isValid())
        {
            last = juce::ValueTree(kParamTag);
            last.setProperty(kParamId, spec.id, nullptr);
            state.appendChild(last, nullptr);
        }
        last.setProperty(kParamValue, value, nullptr);
        positions[i] = exactPosition(*parameter, value);
        parameter->setValueNotifyingHost(positions[i]);
    }

    currentProgram.store(program);
    valueTreeState.replaceState(state);
    if (programChosenOffMessageThread.exchange(false))
        reportRestoredValuesLater(positions);
    else
        ++stateGeneration;
}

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
