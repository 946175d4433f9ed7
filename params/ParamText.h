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

// Whether two names are the same but for the case of ASCII letters (preset,
// choice and element names as a person or another program may type them).
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

} // namespace velmora
