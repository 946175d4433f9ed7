#pragma once

#include "params/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora
{

// Version hint of every parameter id the host sees.
inline constexpr int kParamVersionHint = 1;

// The range a real-valued row gets: whole steps for semitones, a skew that
// puts the skew centre at mid-travel.
juce::NormalisableRange<float> makeParamRange(const ParamSpec& spec);

// One framework parameter per row of kParamSpecs, in table order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace velmora
