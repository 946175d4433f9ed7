#pragma once

#include <functional>

namespace velmora
{

// The travel position (0..1) at which a control reads back exactly `value`,
// or the nearest one found. toPosition and toValue are the control's own
// conversions between value and position; the value is read back through
// them twice (position -> value -> position -> value), as a host reading a
// saved value back does. On a skewed travel the plain conversion can land a
// position beside the one that reads back exactly: a value would then drift
// by its last bits each time a project is saved and opened. The search walks
// up to 64 representable positions either side of the plain one.
float exactPosition(float value, const std::function<float(float)>& toPosition,
                    const std::function<float(float)>& toValue);

} // namespace velmora
