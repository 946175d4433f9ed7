#include "Voice.h"

namespace velmora
{

void Voice::reset(float sampleRate) noexcept
{
    *this = Voice();
    ampEnv.prepare(sampleRate, 0);
    filterEnv.prepare(sampleRate, 0);
}

} // namespace velmora
