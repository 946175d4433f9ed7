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

} // namespace

DelayParams makeDelayParams(const std::array<float, kNumParams>& params, float tempoBpm) noexcept
{
    DelayParams p;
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

ReverbType reverbTypeOf(const std::array<float, kNumParams>& params) noexcept
{
    return static_cast<ReverbType>(choiceIndex(params[param::rtype], kLastReverbType));
}

ReverbParams makeReverbParams(const std::array<float, kNumParams>& params) noexcept
{
    ReverbParams p;
    const ReverbType type = reverbTypeOf(params);
    const float rmix = params[param::rmix];
    p.predelayMs = params[param::rpre];
    p.tone = params[param::rtone];
    p.enabled = rmix > 0.001f;
    if (type == ReverbType::gated)
    {
        p.type = ReverbType::plate;
        p.decay = 2.8f;
        p.mix = 1.0f;
    }
    else
    {
        p.type = type;
        p.decay = params[param::rdecay];
        p.mix = rmix * 0.5f;
    }
    return p;
}

GateSettings makeGateSettings(const std::array<float, kNumParams>& params) noexcept
{
    GateSettings g;
    g.plate = makeReverbParams(params);
    g.decaySeconds = params[param::rdecay];
    g.mix = params[param::rmix];
    return g;
}

} // namespace velmora
