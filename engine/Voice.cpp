#include "Voice.h"

namespace velmora
{

void Voice::reset(int index, float sampleRate) noexcept
{
    *this = Voice();
    ampEnv.reset(sampleRate);
    filterEnv.reset(sampleRate);

    // Every voice starts its oscillators at its own fixed phases, so a chord
    // does not begin with all waves in step.
    std::uint32_t seed = 4711u + 7919u * static_cast<std::uint32_t>(index + 1);
    if (seed == 0)
        seed = kRandomSeed;
    for (int copy = 0; copy < kMaxUnison; ++copy)
    {
        osc1Phase[static_cast<std::size_t>(copy)] = unipolarRandom(seed);
        osc2Phase[static_cast<std::size_t>(copy)] = unipolarRandom(seed);
    }
    rngState = seed;
}

} // namespace velmora
