#pragma once

#include <cstdint>

namespace velmora
{

// The 32-bit xorshift generator (shifts 13, 17, 5) used by the engine and by
// every voice. The drawn value is the new state.
inline constexpr std::uint32_t kRandomSeed = 0x9E3779B9u;

inline std::uint32_t nextRandom(std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// -1 .. <1, in single precision.
inline float bipolarRandom(std::uint32_t& state) noexcept
{
    return static_cast<float>(nextRandom(state)) * (1.0f / 2147483648.0f) - 1.0f;
}

// 0 .. <1.
inline float unipolarRandom(std::uint32_t& state) noexcept
{
    return (bipolarRandom(state) + 1.0f) * 0.5f;
}

} // namespace velmora
