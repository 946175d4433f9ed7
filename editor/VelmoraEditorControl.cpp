#include "VelmoraEditor.h"

#include "params/ExactPosition.h"
#include "plugin/MidiLearn.h"

#include <algorithm>

namespace velmora
{

VelmoraEditor::Control::Control(juce::AudioProcessorValueTreeState& state, const ParamSpec& specToShow,
                                MidiLearn* learn)
    : spec(specToShow),
      parameters(state),
      midiLearn(learn)
{
    if (midiLearn != nullptr)
    {
        knob.onMenu = choiceBox.onMenu = [this] { showMenu(); };
        knob.onCancel = choiceBox.onCancel = [this] { return cancelLearning(); };
    }

    nameLabel.setText(spec.name, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(juce::Font(11.0f, juce::Font::bold));
    nameLabel.setColour(juce::Label::textColourId, kMuted);
    addAndMakeVisible(nameLabel);

    valueLabel.setJustificationType(juce::Justification::centred);
    valueLabel.setFont(juce::Font(10.5f, juce::Font::plain));
    valueLabel.setColour(juce::Label::textColourId, kText.withAlpha(static_cast<juce::uint8>(0xbf)));

    // What a screen reader says: the host's name, the help text, and (from
    // the attachment) the value's own text.
    if (auto* target = state.getParameter(spec.id))
        for (juce::Component* w : {static_cast<juce::Component*>(&knob), static_cast<juce::Component*>(&choiceBox)})
        {
            w->setTitle(target->getName(64));
            w->setDescription(spec.help);
            w->setHelpText(spec.help);
            w->setWantsKeyboardFocus(true);
        }
    knob.onKey = [this](const juce::KeyPress& key) { return nudge(key); };
    knob.onFocusChange = choiceBox.onFocusChange = [this] { repaint(); };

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

juce::Component& VelmoraEditor::Control::widget() noexcept
{
    return spec.isChoice() ? static_cast<juce::Component&>(choiceBox) : static_cast<juce::Component&>(knob);
}

juce::PopupMenu VelmoraEditor::Control::makeMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(learnItem, "Learn MIDI CC", midiLearn != nullptr, learningShown);
    if (controllerShown >= 0)
        menu.addItem(forgetItem, "Forget CC " + juce::String(controllerShown));
    menu.addItem(defaultItem, "Set to default", parameters.getParameter(spec.id) != nullptr);
    return menu;
}

void VelmoraEditor::Control::showMenu()
{
    juce::Component::SafePointer<Control> self(this);
    makeMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&widget()),
                             [self](int item)
                             {
                                 if (self != nullptr)
                                     self->menuItemChosen(item);
                             });
}

void VelmoraEditor::Control::menuItemChosen(int item)
{
    const auto slot = static_cast<std::size_t>(findParamIndex(spec.id));
    if (item == learnItem && midiLearn != nullptr)
    {
        midiLearn->learn(slot);
        showBinding(controllerShown, true);
        // Esc cancels: the widget takes the keys while the cell waits.
        widget().setWantsKeyboardFocus(true);
        if (widget().isShowing())
            widget().grabKeyboardFocus();
    }
    else if (item == forgetItem && midiLearn != nullptr)
    {
        midiLearn->forget(slot);
        showBinding(-1, learningShown);
    }
    else if (item == defaultItem)
    {
        if (auto* target = parameters.getParameter(spec.id))
        {
            const float position = exactPosition(
                target->getNormalisableRange().snapToLegalValue(spec.defaultValue),
                [target](float v) { return target->convertTo0to1(v); },
                [target](float p) { return target->convertFrom0to1(p); });
            target->beginChangeGesture();
            target->setValueNotifyingHost(position);
            target->endChangeGesture();
        }
    }
}

bool VelmoraEditor::Control::cancelLearning()
{
    if (midiLearn == nullptr || !learningShown || midiLearn->learningSlot() != findParamIndex(spec.id))
        return false;
    midiLearn->cancelLearning();
    showBinding(controllerShown, false);
    return true;
}

void VelmoraEditor::Control::showBinding(int controller, bool learning)
{
    if (controller == controllerShown && learning == learningShown)
        return;
    controllerShown = controller;
    learningShown = learning;
    const juce::String help(spec.help);
    const auto tooltip = controller >= 0 ? help + "\nCC " + juce::String(controller) : help;
    knob.setTooltip(tooltip);
    choiceBox.setTooltip(tooltip);
    repaint();
}

juce::Rectangle<float> VelmoraEditor::Control::badgeArea() const
{
    const auto area = spec.isChoice() ? choiceBox.getBounds() : knob.getBounds();
    const float width = learningShown ? 30.0f : 20.0f;
    // Over the widget's top right corner, inside the cell.
    const float x = std::min(static_cast<float>(area.getRight()) - width,
                             static_cast<float>(area.getCentreX()) + (spec.isChoice() ? 20.0f : 8.0f));
    return {std::max(0.0f, x), static_cast<float>(area.getY()) - (spec.isChoice() ? 5.0f : 0.0f), width, 11.0f};
}

bool VelmoraEditor::Control::nudge(const juce::KeyPress& key)
{
    auto* target = parameters.getParameter(spec.id);
    const int code = key.getKeyCode();
    const bool up = code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey;
    const bool down = code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey;
    const bool home = code == juce::KeyPress::homeKey;
    const bool end = code == juce::KeyPress::endKey;
    if (target == nullptr || spec.isChoice() || !(up || down || home || end) || !knob.isEnabled())
        return false;

    const auto& range = target->getNormalisableRange();
    float position = home ? 0.0f : 1.0f;
    if (up || down)
    {
        const float direction = up ? 1.0f : -1.0f;
        if (range.interval > 0.0f)
            position = target->convertTo0to1(
                range.snapToLegalValue(target->convertFrom0to1(target->getValue()) + direction * range.interval));
        else
            position = target->getValue() + direction * (key.getModifiers().isShiftDown() ? 0.001f : 0.01f);
    }
    target->beginChangeGesture();
    target->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, position));
    target->endChangeGesture();
    return true;
}

void VelmoraEditor::Control::paintOverChildren(juce::Graphics& g)
{
    if (widget().hasKeyboardFocus(false))
    {
        // The control the keys reach: a bright ring around it.
        g.setColour(kText);
        g.drawRoundedRectangle(widget().getBounds().toFloat().reduced(0.75f), 5.0f, 1.5f);
    }
    if (controllerShown < 0 && !learningShown)
        return;
    if (learningShown)
    {
        // The cell waits for a controller: an accent ring around its widget.
        g.setColour(kAccent);
        g.drawRoundedRectangle(widget().getBounds().toFloat().reduced(0.5f), 4.0f, 1.5f);
    }
    const auto badge = badgeArea();
    g.setColour(learningShown ? kBackground : kAccent);
    g.fillRoundedRectangle(badge, 3.0f);
    g.setColour(learningShown ? kAccent : kBackground);
    if (learningShown)
        g.drawRoundedRectangle(badge.reduced(0.5f), 3.0f, 1.0f);
    g.setFont(juce::Font(9.0f, juce::Font::bold));
    g.drawText(learningShown ? juce::String("CC ?") : juce::String(controllerShown), badge,
               juce::Justification::centred, false);
}

} // namespace velmora
