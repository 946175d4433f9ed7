// The checks the fuzz targets share: a broken invariant stops the run with a
// line that names it (libFuzzer then keeps the input that did it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::fuzz
{

inline void require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace velmora::fuzz
