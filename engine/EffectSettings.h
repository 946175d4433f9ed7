#pragma once

#include "effects/DelayUnit.h"
#include "effects/GateState.h"
#include "effects/ReverbUnit.h"
#include "params/ParamSpec.h"

#include <array>

namespace velmora
{

// The knobs of the effects section turned into what each effect is asked to
// do, in its own units.

// The echo settings from the parameters and the song tempo: a synced note
// value is capped at 2.4 s.
DelayParams makeDelayParams(const std::array<float, kNumParams>& params, float tempoBpm) noexcept;

// The reverb type chosen by rtype.
ReverbType reverbTypeOf(const std::array<float, kNumParams>& params) noexcept;

// The reverb settings from the parameters. GATED asks for a full-wet 2.8 s
// plate, which the gate then doses.
ReverbParams makeReverbParams(const std::array<float, kNumParams>& params) noexcept;

// The gate around that plate, for GATED.
GateSettings makeGateSettings(const std::array<float, kNumParams>& params) noexcept;

} // namespace velmora
