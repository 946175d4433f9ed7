#pragma once

#include "effects/Cassette.h"
#include "effects/Delay.h"
#include "effects/Ensemble.h"
#include "effects/Reverb.h"
#include "effects/Sampler.h"
#include "params/ParamSpec.h"

#include <array>

namespace velmora
{

// The knobs of the effects section turned into what each effect is asked to
// do, in its own units.

// The sampler's grit from crush.
SamplerSettings makeSamplerSettings(const std::array<float, kNumParams>& params) noexcept;

// The ensemble's mode and rate; its amount is the engine's smoothed ens,
// which the engine puts in sample by sample (here: the knob itself).
EnsembleSettings makeEnsembleSettings(const std::array<float, kNumParams>& params) noexcept;

// The cassette's tape amount.
CassetteSettings makeCassetteSettings(const std::array<float, kNumParams>& params) noexcept;

// The echo settings from the parameters and the song tempo: a synced note
// value is capped at 2.4 s.
DelaySettings makeDelaySettings(const std::array<float, kNumParams>& params, float tempoBpm) noexcept;

// The reverb settings from the parameters. GATED asks for a full-wet 2.8 s
// plate behind a gate whose hold follows the decay knob and whose level
// follows the mix knob.
ReverbSettings makeReverbSettings(const std::array<float, kNumParams>& params) noexcept;

} // namespace velmora
