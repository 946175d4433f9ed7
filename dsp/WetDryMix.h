#pragma once

#include <algorithm>

namespace velmora
{

// The smoothed controls of a send effect's output.
struct WetDryControls
{
    float width = 1.0f;   // side gain of the wet pair
    float mix = 0.0f;     // 0 dry .. 0.5 both full .. 1 wet
    float enabled = 1.0f; // 0 keeps the dry at full whatever the mix
    float gain = 1.0f;
};

// Adds a wet pair to the dry one in place: the wet widened about its mid,
// rising to full at mix 0.5 while the dry stays full, then the dry falling
// to nothing at mix 1; all times the output gain.
inline void wetDryMix(float wetLeft, float wetRight, const WetDryControls& c, float& left, float& right) noexcept
{
    const float mid = 0.5f * (wetLeft + wetRight);
    const float side = 0.5f * (wetLeft - wetRight) * c.width;
    const float wet = std::min(2.0f * c.mix, 1.0f);
    const float dry = 1.0f + (std::min(2.0f * (1.0f - c.mix), 1.0f) - 1.0f) * c.enabled;
    left = (wet * (mid + side) + dry * left) * c.gain;
    right = (wet * (mid - side) + dry * right) * c.gain;
}

} // namespace velmora
