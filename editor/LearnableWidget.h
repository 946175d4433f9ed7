#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmora
{

// A knob or choice box that hands its right-click to its cell (for the
// cell's menu) and, while its cell waits to learn a controller, lets a click
// or Esc cancel the wait instead of moving the value.
template <typename Widget> class LearnableWidget : public Widget
{
public:
    std::function<void()> onMenu;
    // True when it cancelled a wait (the click or key then goes no further).
    std::function<bool()> onCancel;

    void mouseDown(const juce::MouseEvent& event) override
    {
        if (event.mods.isPopupMenu())
        {
            if (onMenu)
                onMenu();
            return;
        }
        if (onCancel && onCancel())
            return;
        Widget::mouseDown(event);
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::escapeKey && onCancel && onCancel())
            return true;
        return Widget::keyPressed(key);
    }
};

} // namespace velmora
