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

StereoSample renderOscillators(Voice& voice, const OscillatorSettings& settings, const MixLevels& levels, float pitch,
                               float shapeMod, float sampleRate) noexcept
{
    const float shape1 = std::clamp(settings.osc1Shape + shapeMod, 0.0f, 1.0f);
    const float shape2 = std::clamp(settings.osc2Shape + shapeMod, 0.0f, 1.0f);
    const float f1 = 440.0f * std::exp2((pitch + settings.osc1Offset - 69.0f) / 12.0f);
    const float f2 = 440.0f * std::exp2((pitch + settings.osc2Offset - 69.0f) / 12.0f);
    const float inverseRate = 1.0f / sampleRate;
    const bool fm = levels.fm > 0.0005f;
    // The METAL modulators run at 1.41 to 3.71 times their oscillator, whatever the wave.
    const float metal1 = shape1 * 2.3f + 1.41f;
    const float metal2 = shape2 * 2.3f + 1.41f;

    StereoSample out;
    for (int j = 0; j < settings.copies; ++j)
    {
        const auto c = static_cast<std::size_t>(j);
        const float ratio = settings.detuneRatio[c];
        const float inc1 = std::min(f1 * ratio * inverseRate, kBandLimit);
        const float inc2 = std::min(f2 / ratio * inverseRate, kBandLimit); // detuned the other way

        float phase1 = voice.osc1Phase[c] + inc1;
        bool wrapped = false;
        if (phase1 >= 1.0f)
        {
            phase1 -= 1.0f;
            wrapped = true;
        }
        voice.osc1Phase[c] = phase1;

        // Hard sync restarts oscillator 2 at the sub-sample point where oscillator 1 wrapped.
        const float q = (settings.syncOn && wrapped) ? (inc2 / inc1) * phase1 : voice.osc2Phase[c] + inc2;
        voice.osc2Phase[c] = q - std::floor(q);

        voice.osc1ModPhase[c] = fractionOf(voice.osc1ModPhase[c] + inc1 * metal1);
        voice.osc2ModPhase[c] = fractionOf(voice.osc2ModPhase[c] + inc2 * metal2);

        const float s2 = renderWave(settings.osc2Wave, voice.osc2Phase[c], inc2, shape2, voice.osc2ModPhase[c]);
        // FM bends only the phase that is read; the oscillator runs on undisturbed.
        const float read1 = fm ? fractionOf(phase1 + levels.fm * 0.9f * s2) : phase1;
        const float s1 = renderWave(settings.osc1Wave, read1, inc1, shape1, voice.osc1ModPhase[c]);

        const float m = (s1 * levels.osc1 + s2 * levels.osc2 + s1 * s2 * levels.ring) * settings.mixNorm;
        const float pan = settings.pan[c];
        out.left += (0.5f - 0.5f * pan) * m * 1.4142f;
        out.right += (0.5f + 0.5f * pan) * m * 1.4142f;
    }

    // Sub: a band-limited square an octave below oscillator 1, no unison detune.
    const float incSub = std::min(f1 * 0.5f * inverseRate, kBandLimit);
    voice.subPhase += incSub;
    if (voice.subPhase >= 1.0f)
        voice.subPhase -= 1.0f;
    const float sub = (voice.subPhase < 0.5f ? 1.0f : -1.0f) + polyBlep(voice.subPhase, incSub) -
                      polyBlep(fractionOf(voice.subPhase - 0.5f), incSub);
    const float noise = bipolarRandom(voice.rngState);
    const float centre = sub * levels.sub + noise * levels.noise * 0.7f;
    out.left += centre;
    out.right += centre;
    return out;
}

} // namespace velmora
