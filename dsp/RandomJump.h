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
// bits of n. Each power is kept as eight tables of sixteen, one for each
// four bits of the state: what the power makes of those four bits alone, so
// that a product is eight lookups XORed together. The tables (32 KiB) are
// built once, on the first call of randomJumpTable(): call it from prepare
// so that the audio thread only reads them.
struct RandomJumpTable
{
    // powers[k][i][v]: the state M^(2^k) makes of the state v << 4i.
    std::array<std::array<std::array<std::uint32_t, 16>, 8>, 64> powers{};
};

namespace detail
{

inline std::uint32_t applyPower(const std::array<std::array<std::uint32_t, 16>, 8>& power, std::uint32_t x) noexcept
{
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < 8; ++i)
        result ^= power[i][(x >> (4 * i)) & 15u];
    return result;
}

inline RandomJumpTable makeRandomJumpTable() noexcept
{
    // The columns of M^(2^k), what it makes of each single bit, from the
    // draw itself by squaring; then each table's sixteen entries as the
    // XOR of the columns of their set bits.
    std::array<std::uint32_t, 32> columns{};
    for (std::size_t j = 0; j < 32; ++j)
    {
        std::uint32_t state = 1u << j;
        columns[j] = nextRandom(state);
    }
    RandomJumpTable table;
    for (std::size_t k = 0; k < table.powers.size(); ++k)
    {
        for (std::size_t i = 0; i < 8; ++i)
            for (std::uint32_t v = 0; v < 16; ++v)
            {
                std::uint32_t image = 0;
                for (std::size_t b = 0; b < 4; ++b)
                    if (((v >> b) & 1u) != 0)
                        image ^= columns[4 * i + b];
                table.powers[k][i][v] = image;
            }
        std::array<std::uint32_t, 32> squared{};
        for (std::size_t j = 0; j < 32; ++j)
            squared[j] = applyPower(table.powers[k], columns[j]);
        columns = squared;
    }
    return table;
}

} // namespace detail

inline const RandomJumpTable& randomJumpTable() noexcept
{
    static const RandomJumpTable table = detail::makeRandomJumpTable();
    return table;
}

// The state after draws calls of nextRandom, in at most 64 table steps.
inline void jumpRandom(std::uint32_t& state, std::uint64_t draws) noexcept
{
    const RandomJumpTable& table = randomJumpTable();
    for (std::size_t k = 0; draws != 0; ++k, draws >>= 1)
        if ((draws & 1u) != 0)
            state = detail::applyPower(table.powers[k], state);
}

} // namespace velmora
