#include "VelmoraEditor.h"

#include <algorithm>

namespace velmora
{

VelmoraEditor::Control::Control(juce::AudioProcessorValueTreeState& state, const ParamSpec& specToShow)
    : spec(specToShow)
{
    nameLabel.setText(spec.name, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(juce::Font(11.0f, juce::Font::bold));
    nameLabel.setColour(juce::Label::textColourId, kMuted);
    addAndMakeVisible(nameLabel);

    valueLabel.setJustificationType(juce::Justification::centred);
    valueLabel.setFont(juce::Font(10.5f, juce::Font::plain));
    valueLabel.setColour(juce::Label::textColourId, kText.withAlpha(static_cast<juce::uint8>(0xbf)));

    const bool bound = state.getParameter(spec.id) != nullptr;
    if (spec.isChoice())
    {
        // Item id k is choice index k - 1; the box shows the value itself.
        const auto names = juce::StringArray::fromTokens(spec.choices, "|", "");
        for (int i = 0; i < names.size(); ++i)
            choiceBox.addItem(names[i], i + 1);
        choiceBox.setTooltip(spec.help);
        addAndMakeVisible(choiceBox);
        if (bound)
            choiceAttachment =
                std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, spec.id, choiceBox);
        return;
    }

    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setTooltip(spec.help);
    knob.setDoubleClickReturnValue(true, static_cast<double>(spec.defaultValue));
    addAndMakeVisible(knob);
    addAndMakeVisible(valueLabel);
    if (bound)
        knobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, spec.id, knob);
    parameter = state.getParameter(spec.id);

    // The attachment moves the parameter before the knob reports the change,
    // so the text is always the parameter's own.
    knob.onValueChange = [this]
    {
        if (parameter != nullptr)
            valueLabel.setText(parameter->getCurrentValueAsText(), juce::dontSendNotification);
    };
    if (parameter != nullptr)
        valueLabel.setText(parameter->getCurrentValueAsText(), juce::dontSendNotification);
}

VelmoraEditor::Control::~Control() = default;

void VelmoraEditor::Control::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int nameHeight = std::min(14, h);
    nameLabel.setBounds(0, 0, w, nameHeight);
    const int rest = h - nameHeight;

    if (spec.isChoice())
    {
        // 24 pixels high, centred below the name, then raised a little.
        choiceBox.setBounds(2, nameHeight - 6 + (rest - 24) / 2, w - 4, 24);
        return;
    }
    const int valueHeight = std::min(13, rest);
    valueLabel.setBounds(0, h - valueHeight, w, valueHeight);
    knob.setBounds(0, nameHeight, w, rest - valueHeight);
}

} // namespace velmora
