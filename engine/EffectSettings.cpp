#include "EffectSettings.h"

#include <algorithm>

namespace velmora
{
namespace
{

// Note values of the delay's sync choice in beats; index 0 is free time.
constexpr std::array<float, 8> kDelaySyncBeats = {0.0f, 1.0f, 1.5f, 0.5f, 0.75f, 0.33333334f, 0.25f, 2.0f};

constexpr int kLastDelayMode = static_cast<int>(DelayMode::ping);
constexpr int kLastReverbType = static_cast<int>(ReverbType::gated);
constexpr int kLastEnsembleMode = static_cast<int>(EnsembleMode::phaser);

// The reverb type chosen by rtype.
ReverbType reverbTypeOf(const std::array<float, kNumParams>& params) noexcept
{
    return static_cast<ReverbType>(choiceIndex(params[param::rtype], kLastReverbType));
}

} // namespace

SamplerSettings makeSamplerSettings(const std::array<float, kNumParams>& params) noexcept
{
    return {params[param::crush]};
}

EnsembleSettings makeEnsembleSettings(const std::array<float, kNumParams>& params) noexcept
{
    EnsembleSettings e;
    e.amount = params[param::ens];
    e.mode = static_cast<EnsembleMode>(choiceIndex(params[param::ensmode], kLastEnsembleMode));
    e.rateHz = params[param::ensrate];
    return e;
}

CassetteSettings makeCassetteSettings(const std::array<float, kNumParams>& params) noexcept
{
    return {params[param::tape]};
}

DelaySettings makeDelaySettings(const std::array<float, kNumParams>& params, float tempoBpm) noexcept
{
    DelaySettings p;
    const auto mode = static_cast<DelayMode>(choiceIndexOrLast(params[param::dmode], kLastDelayMode));
    p.mode = mode;
    const int sync = choiceIndex(params[param::dsync], 7);
    p.timeMs = sync > 0 ? std::min(60000.0f / tempoBpm * kDelaySyncBeats[static_cast<std::size_t>(sync)], 2400.0f)
                        : params[param::dtime];
    p.feedback = params[param::dfb] * 0.95f;
    p.tone = params[param::dtone];
    p.modDepth = mode == DelayMode::analog ? 0.12f : mode == DelayMode::tape ? 0.35f : 0.0f;
    p.width = 1.0f;
    p.mix = params[param::dmix] * 0.5f;
    p.gainDb = 0.0f;
    p.enabled = params[param::dmix] > 0.001f;
    return p;
}

ReverbSettings makeReverbSettings(const std::array<float, kNumParams>& params) noexcept
{
    ReverbSettings p;
    const ReverbType type = reverbTypeOf(params);
    const float rmix = params[param::rmix];
    p.predelayMs = params[param::rpre];
    p.tone = params[param::rtone];
    p.enabled = rmix > 0.001f;
    if (type == ReverbType::gated)
    {
        p.type = ReverbType::gated;
        p.decay = 2.8f;
        p.mix = 1.0f;
        p.gate.decaySeconds = params[param::rdecay];
        p.gate.mix = rmix;
    }
    else
    {
        p.type = type;
        p.decay = params[param::rdecay];
        p.mix = rmix * 0.5f;
    }
    return p;
}

} // namespace velmora
