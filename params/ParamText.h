#pragma once

#include "params/ParamSpec.h"

#include <string>

namespace velmora
{

// The text a real-valued parameter shows to the host and in the editor, chosen
// by the row's unit. Locale-independent: the decimal mark is always a point.
// Allocates; never called on the audio thread.
std::string formatParamValue(const ParamSpec& spec, float value);

} // namespace velmora
