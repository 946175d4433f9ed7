#pragma once

#include "effects/Delay.h"
#include "effects/Ensemble.h"
#include "effects/Reverb.h"
#include "engine/Envelope.h"
#include "engine/Oscillator.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceFilter.h"

#include <ostream>
#include <type_traits>

namespace velmora
{

// The engine's choices printed by their index in test messages.
template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
std::ostream& operator<<(std::ostream& stream, Enum value)
{
    return stream << static_cast<int>(value);
}

} // namespace velmora
