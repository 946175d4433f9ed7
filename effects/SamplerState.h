#pragma once

namespace velmora
{

// Early-sampler grit on the dry voice sum: each value is held for 1 to 15
// samples (a lower sample rate, on a fractional grid) and rounded to a coarse
// step (15 down to 4 bits). No filters, no dither.
struct SamplerState
{
    float holdCounter = 0.0f; // samples since the held value was taken
    float heldLeft = 0.0f;
    float heldRight = 0.0f;

    // One sample in place; crush 0.001 or less passes the pair untouched.
    void process(float& left, float& right, float crush) noexcept;
};

} // namespace velmora
