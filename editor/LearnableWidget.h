#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmora
{

// A knob or choice box that hands its right-click to its cell (for the
// cell's menu) and, while its cell waits to learn a controller, lets a click
// or Esc cancel the wait instead of moving the value. Its cell also sees its
// keys first and hears when it gains or loses the keyboard focus.
template <typename Widget> class LearnableWidget : public Widget
{
public:
    std::function<void()> onMenu;
    // True when it cancelled a wait (the click or key then goes no further).
    std::function<bool()> onCancel;
    // True when the cell used the key.
    std::function<bool(const juce::KeyPress&)> onKey;
    std::function<void()> onFocusChange;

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
        if (onKey && onKey(key))
            return true;
        return Widget::keyPressed(key);
    }

    void focusGained(juce::Component::FocusChangeType cause) override
    {
        Widget::focusGained(cause);
        if (onFocusChange)
            onFocusChange();
    }

    void focusLost(juce::Component::FocusChangeType cause) override
    {
        Widget::focusLost(cause);
        if (onFocusChange)
            onFocusChange();
    }
};

} // namespace velmora
