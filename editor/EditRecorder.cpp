#include "EditRecorder.h"

#include "VelmoraLook.h"
#include "plugin/VelmoraProcessor.h"

#include <algorithm>

namespace velmora
{
namespace
{
// A curved arrow turning left (or right, mirrored), as a filled outline.
juce::Path curvedArrow(bool right)
{
    juce::Path arc;
    arc.addCentredArc(10.0f, 11.0f, 6.5f, 6.5f, 0.0f, -2.2f, 1.2f, true);
    juce::Path shape;
    juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(shape, arc);
    juce::Path head;
    head.addTriangle(0.5f, 4.5f, 7.5f, 2.0f, 5.5f, 9.5f);
    shape.addPath(head);
    if (right)
        shape.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f, 10.0f, 0.0f));
    return shape;
}
} // namespace

EditRecorder::EditRecorder(VelmoraProcessor& processorToFollow)
    : undoButton("Undo", kText, kAccent, kAccent.darker()),
      redoButton("Redo", kText, kAccent, kAccent.darker()),
      processor(processorToFollow)
{
    for (const auto& spec : kParamSpecs)
    {
        auto* parameter = processor.valueTreeState.getParameter(spec.id);
        parameters.push_back(parameter);
        parameter->addListener(this);
    }
    undoButton.setShape(curvedArrow(false), false, true, false);
    redoButton.setShape(curvedArrow(true), false, true, false);
    undoButton.setBorderSize(juce::BorderSize<int>(6));
    redoButton.setBorderSize(juce::BorderSize<int>(6));
    undoButton.setTooltip("Undo (Ctrl+Z)");
    redoButton.setTooltip("Redo (Ctrl+Shift+Z)");
    undoButton.onClick = [this] { undo(); };
    redoButton.onClick = [this] { redo(); };
    updateButtons();
}

EditRecorder::~EditRecorder()
{
    for (auto* parameter : parameters)
        parameter->removeListener(this);
}

void EditRecorder::parameterGestureChanged(int parameterIndex, bool starting)
{
    const auto row = static_cast<std::size_t>(std::find_if(parameters.begin(), parameters.end(),
                                                           [parameterIndex](const juce::AudioProcessorParameter* p)
                                                           { return p->getParameterIndex() == parameterIndex; }) -
                                              parameters.begin());
    if (row >= parameters.size() || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (starting)
    {
        if (openGestures++ == 0)
        {
            gestureStart = processor.currentValues();
            touched.clear();
        }
        touched.push_back(row);
        return;
    }
    if (openGestures == 0 || --openGestures > 0)
        return;
    // Only what the gesture touched: a host moving another parameter meanwhile
    // is not part of the step.
    const auto now = processor.currentValues();
    EditStep step;
    for (std::size_t i = 0; i < kNumParams; ++i)
        if (std::find(touched.begin(), touched.end(), i) != touched.end() && gestureStart[i] != now[i])
            step.push_back({i, gestureStart[i], now[i]});
    processor.editHistory.record(std::move(step));
    updateButtons();
}

void EditRecorder::recordAround(const std::function<void()>& change)
{
    const auto before = processor.currentValues();
    change();
    processor.editHistory.record(EditHistory::difference(before, processor.currentValues()));
    updateButtons();
}

void EditRecorder::apply(const EditStep& step, bool back)
{
    for (const auto& change : step)
        processor.applyValue(change.index, back ? change.before : change.after);
}

bool EditRecorder::undo()
{
    const auto step = processor.editHistory.undo();
    if (step)
        apply(*step, true);
    updateButtons();
    return step.has_value();
}

bool EditRecorder::redo()
{
    const auto step = processor.editHistory.redo();
    if (step)
        apply(*step, false);
    updateButtons();
    return step.has_value();
}

bool EditRecorder::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const auto modifiers = key.getModifiers();
    if (!modifiers.isCommandDown() || modifiers.isAltDown())
        return false;
    const int code = key.getKeyCode();
    const bool z = code == 'z' || code == 'Z';
    const bool y = code == 'y' || code == 'Y';
    if (z && !modifiers.isShiftDown())
        undo();
    else if ((z && modifiers.isShiftDown()) || (y && !modifiers.isShiftDown()))
        redo();
    else
        return false;
    return true;
}

void EditRecorder::updateButtons()
{
    undoButton.setEnabled(processor.editHistory.undoCount() > 0);
    redoButton.setEnabled(processor.editHistory.redoCount() > 0);
    undoButton.setAlpha(undoButton.isEnabled() ? 1.0f : 0.35f);
    redoButton.setAlpha(redoButton.isEnabled() ? 1.0f : 0.35f);
}

} // namespace velmora
