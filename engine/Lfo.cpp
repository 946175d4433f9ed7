#include "Lfo.h"

#include "dsp/DspMath.h"
#include "dsp/Random.h"
#include "params/ParamSpec.h"

#include <array>
#include <cmath>

namespace velmora
{
namespace
{

// Cycle lengths in quarter-note beats; index 0 runs free at the Rate knob.
constexpr std::array<float, 9> kSyncBeats = {0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.6666667f, 0.33333334f, 0.75f};

enum class LfoShape : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
    sampleHold = 4
};

} // namespace

LfoSettings makeLfoSettings(float shapeValue, float syncValue, float rateHz, float tempoBpm, float sampleRate) noexcept
{
    const int sync = choiceIndex(syncValue, 8);
    const float hz = sync == 0 ? rateHz : (tempoBpm / 60.0f) / kSyncBeats[static_cast<std::size_t>(sync)];
    LfoSettings s;
    s.increment = hz / sampleRate;
    s.shape = choiceIndexOrLast(shapeValue, static_cast<int>(LfoShape::sampleHold));
    return s;
}

void Lfo::prepare(float, int) noexcept
{
    reset();
}

void Lfo::reset() noexcept
{
    phaseNow = 0.0f;
    valueNow = 0.0f;
    heldNow = 0.0f;
}

float Lfo::process(const LfoSettings& settings, std::uint32_t& generator) noexcept
{
    phaseNow += settings.increment;
    if (phaseNow >= 1.0f)
    {
        phaseNow -= std::floor(phaseNow);
        heldNow = bipolarRandom(generator);
    }

    float raw = heldNow;
    float slew = 0.05f;
    switch (static_cast<LfoShape>(settings.shape))
    {
    case LfoShape::sine:
        raw = std::sin(kTwoPi * phaseNow);
        slew = 1.0f;
        break;
    case LfoShape::triangle:
        raw = 1.0f - 4.0f * std::abs(phaseNow - 0.5f);
        slew = 1.0f;
        break;
    case LfoShape::saw:
        raw = 1.0f - 2.0f * phaseNow;
        slew = 1.0f;
        break;
    case LfoShape::square:
        raw = phaseNow < 0.5f ? 1.0f : -1.0f;
        break;
    case LfoShape::sampleHold:
        break;
    }
    valueNow += (raw - valueNow) * slew;
    return valueNow;
}

} // namespace velmora
