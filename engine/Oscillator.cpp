#include "Oscillator.h"

namespace velmora
{
namespace
{

float valueOf(const std::array<float, kNumParams>& params, param::Slot slot) noexcept
{
    return params[static_cast<std::size_t>(slot)];
}

} // namespace

OscillatorSettings makeOscillatorSettings(const std::array<float, kNumParams>& params) noexcept
{
    auto wave = [](float value)
    {
        // Anything outside the list plays the wavetable.
        return static_cast<WaveType>(choiceIndexOrLast(value, static_cast<int>(WaveType::table)));
    };
    OscillatorSettings s;
    s.osc1Wave = wave(valueOf(params, param::o1wave));
    s.osc2Wave = wave(valueOf(params, param::o2wave));
    s.osc1Offset = static_cast<float>((choiceIndex(valueOf(params, param::o1oct), 3) - 2) * 12);
    s.osc2Offset = std::round(valueOf(params, param::o2semi)) +
                   static_cast<float>((choiceIndex(valueOf(params, param::o2oct), 3) - 2) * 12) +
                   valueOf(params, param::o2fine) * 0.01f;

    s.copies = choiceIndex(valueOf(params, param::unison), 3) + 1;
    s.mixNorm = 1.0f / std::sqrt(static_cast<float>(s.copies));
    s.syncOn = valueOf(params, param::sync) > 0.5f;

    // Copies spread evenly from -1 to +1: the outer ones are panned hard from
    // spread 0.7 and detuned by 0.35 semitone at spread 1.
    const float spread = valueOf(params, param::spread);
    for (int j = 0; j < s.copies && s.copies > 1; ++j)
    {
        const auto c = static_cast<std::size_t>(j);
        const float x = 2.0f * static_cast<float>(j) / static_cast<float>(s.copies - 1) - 1.0f;
        s.pan[c] = x * std::min(spread + 0.3f, 1.0f);
        s.detune[c] = x * spread * 0.35f;
        s.detuneRatio[c] = std::exp2(s.detune[c] / 12.0f);
    }

    s.osc1Shape = valueOf(params, param::o1shape);
    s.osc2Shape = valueOf(params, param::o2shape);
    return s;
}

} // namespace velmora
