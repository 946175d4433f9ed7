#pragma once

#include "params/ParamSpec.h"

#include <string>
#include <string_view>

namespace velmora
{

// The text a real-valued parameter shows to the host and in the editor, chosen
// by the row's unit. Locale-independent: the decimal mark is always a point.
// Allocates; never called on the audio thread.
std::string formatParamValue(const ParamSpec& spec, float value);

// What a value typed into a host's or the window's box means for a
// real-valued row: the leading number in the row's own unit ("375 ms" is 375,
// "2.5 kHz" is 2.5), with a point or a comma as the decimal mark in every
// locale ("2,5" is 2.5); 0 when the text does not start with a number. Always
// limited to the row's range: never infinite and never not a number.
float parseParamText(const ParamSpec& spec, std::string_view text);

// Whether two names are the same but for the case of ASCII letters (preset,
// choice and element names as a person or another program may type them).
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

} // namespace velmora
