#pragma once

#include "dsp/Random.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora
{

// Moves the xorshift generator of Random.h on by any number of draws at
// once. The generator is linear over GF(2), so one draw is a 32 x 32 bit
// matrix M and n draws are the product of the powers M^(2^k) for the set
// bits of n. The powers are built once, on the first call of
// randomJumpTable(): call it from prepare so that the audio thread only
// reads them.
struct RandomJumpTable
{
    // powers[k][j]: the state M^(2^k) makes of a state with only bit j set.
    std::array<std::array<std::uint32_t, 32>, 64> powers{};
};

namespace detail
{

// Every column is visited, masked in or out by its bit: no branch on the
// state's bits, which a processor cannot predict, and a loop the compiler
// turns into a few vector steps.
inline std::uint32_t applyBitMatrix(const std::array<std::uint32_t, 32>& columns, std::uint32_t x) noexcept
{
    std::uint32_t result = 0;
    for (std::size_t j = 0; j < 32; ++j)
        result ^= columns[j] & (0u - ((x >> j) & 1u));
    return result;
}

inline RandomJumpTable makeRandomJumpTable() noexcept
{
    RandomJumpTable table;
    for (std::size_t j = 0; j < 32; ++j)
    {
        std::uint32_t state = 1u << j;
        table.powers[0][j] = nextRandom(state);
    }
    for (std::size_t k = 1; k < table.powers.size(); ++k)
        for (std::size_t j = 0; j < 32; ++j)
            table.powers[k][j] = applyBitMatrix(table.powers[k - 1], table.powers[k - 1][j]);
    return table;
}

} // namespace detail

inline const RandomJumpTable& randomJumpTable() noexcept
{
    static const RandomJumpTable table = detail::makeRandomJumpTable();
    return table;
}

// The state after draws calls of nextRandom, in at most 64 matrix steps.
inline void jumpRandom(std::uint32_t& state, std::uint64_t draws) noexcept
{
    const RandomJumpTable& table = randomJumpTable();
    for (std::size_t k = 0; draws != 0; ++k, draws >>= 1)
        if ((draws & 1u) != 0)
            state = detail::applyBitMatrix(table.powers[k], state);
}

} // namespace velmora
