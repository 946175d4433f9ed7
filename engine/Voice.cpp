#include "Voice.h"

namespace velmora
{

void Voice::reset() noexcept
{
    *this = Voice();
}

} // namespace velmora
