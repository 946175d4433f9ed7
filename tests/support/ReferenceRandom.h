#pragma once

#include <cstdint>

namespace velmora::testing
{

// The synthesizer's random generator written out from its definition, apart
// from the code: 32-bit xorshift with shifts 13, 17 and 5; the drawn value is
// the new state.
inline std::uint32_t referenceXorshift(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A bipolar draw: u * 2^-31 - 1 in single precision.
inline float referenceBipolar(std::uint32_t& state)
{
    return static_cast<float>(referenceXorshift(state)) / 2147483648.0f - 1.0f;
}

} // namespace velmora::testing
