#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::testing
{

// A mouse event on a component, at a point (the press at downAt), as the
// framework hands it to the component's mouse callbacks.
inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> at, juce::Point<float> downAt,
                                   int clicks,
                                   juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            mods,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            downAt,
            now,
            clicks,
            at != downAt};
}

} // namespace velmora::testing
