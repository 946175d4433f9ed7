#include "Lfo.h"

#include "params/ParamSpec.h"

#include <array>

namespace velmora
{
namespace
{

// Cycle lengths in quarter-note beats; index 0 runs free at the Rate knob.
constexpr std::array<float, 9> kSyncBeats = {0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.6666667f, 0.33333334f, 0.75f};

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

} // namespace velmora
