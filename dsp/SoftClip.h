#pragma once

namespace velmora
{

// The synthesizer's one saturation curve: odd, slope 1 at 0, reaching +-1 at
// +-3 without a step and held there beyond. A rational stand-in for tanh.
inline float softClip(float x) noexcept
{
    const float x2 = x * x;
    const float y = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    // The curve is flat as it meets +-1 at +-3, and just below 3 float rounding
    // can land a hair beyond full scale; hold it there. Written without
    // branches (both ends worked out, one chosen) so that loops over many
    // channels or voices run it side by side.
    const float held = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
    return x > 3.0f ? 1.0f : (x < -3.0f ? -1.0f : held);
}

} // namespace velmora
