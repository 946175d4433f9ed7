#include "Lfo.h"

#include "dsp/PhaseJump.h"
#include "params/ParamSpec.h"

#include <algorithm>
#include <array>

namespace velmora
{
namespace
{

// Cycle lengths in quarter-note beats; index 0 runs free at the Rate knob.
constexpr std::array<float, 9> kSyncBeats = {0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.6666667f, 0.33333334f, 0.75f};

// The samples at the end of a skip that are stepped one by one.
constexpr int kSteppedTail = 1;

// After a step of a shape followed at once (SIN, TRI, SAW), the value is its
// raw value v = r up to the rounding of r - v and of the sum: well within
// this of r, whatever came before.
constexpr double kValueError = 4e-7;

// Whether a step to raw from a value within kValueError of previousRaw lands
// on raw exactly: both sides of r - v are then within a factor of two of
// each other with the same sign, so the difference, and v plus it, are exact.
bool landsOnRaw(float previousRaw, float raw) noexcept
{
    const double a = previousRaw;
    const double b = raw;
    if (!(a * b > 0.0))
        return false;
    const double low = std::abs(a) - kValueError;
    const double high = std::abs(a) + kValueError;
    return low > 0.0 && 2.0 * low >= std::abs(b) && high <= 2.0 * std::abs(b);
}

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

void Lfo::advancePhaseOnly(float increment, std::uint32_t& generator, int count) noexcept
{
    if (increment == 0.0f)
        return; // a phase that stands still never wraps and draws nothing
    while (count > 0 && !(increment > 0.0f))
    {
        stepPhase(increment, generator);
        --count;
    }
    while (count > 0)
    {
        // Up to half the way to the wrap in one jump: each step's rounding is
        // far smaller than a step, so the jump cannot reach the wrap. Most
        // blocks go all the way at once, without the division.
        const double ahead = 1.0 - static_cast<double>(phaseNow);
        if ((static_cast<double>(count) + 1.0) * static_cast<double>(increment) <= 0.5 * ahead)
        {
            phaseNow = advancePhaseBy(phaseNow, increment, count);
            return;
        }
        const double room = std::floor(0.5 * ahead / static_cast<double>(increment)) - 1.0;
        if (room >= 2.0)
        {
            const int jump = room < static_cast<double>(count) ? static_cast<int>(room) : count;
            phaseNow = advancePhaseBy(phaseNow, increment, jump);
            count -= jump;
            continue;
        }
        stepPhase(increment, generator);
        --count;
    }
}

void Lfo::skip(const LfoSettings& settings, std::uint32_t& generator, int count) noexcept
{
    const auto shape = static_cast<LfoShape>(settings.shape);
    const bool followsRaw = shape == LfoShape::sine || shape == LfoShape::triangle || shape == LfoShape::saw;
    if (followsRaw && count > kSteppedTail)
    {
        // Jump to the last few samples, take the value there to be the raw
        // value and step on; once one step provably lands on its raw value,
        // the value is the one the unbroken sequence of steps would reach.
        const Lfo before = *this;
        const std::uint32_t generatorBefore = generator;
        advancePhaseOnly(settings.increment, generator, count - kSteppedTail);
        float slew = 1.0f;
        float previousRaw = shapeValue(settings.shape, slew);
        valueNow = previousRaw;
        bool landed = false;
        for (int k = 0; k < kSteppedTail; ++k)
        {
            stepPhase(settings.increment, generator);
            const float raw = shapeValue(settings.shape, slew);
            landed = landed || landsOnRaw(previousRaw, raw);
            valueNow += (raw - valueNow) * slew;
            previousRaw = raw;
        }
        if (landed)
            return;
        // Next to a zero crossing: every sample, as it comes.
        *this = before;
        generator = generatorBefore;
    }
    for (int k = 0; k < count; ++k)
        process(settings, generator);
}

} // namespace velmora
