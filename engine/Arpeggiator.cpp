#include "Arpeggiator.h"

#include "dsp/Random.h"
#include "params/ParamSpec.h"

#include <algorithm>
#include <array>

namespace velmora
{
namespace
{

// Step lengths in quarter-note beats: 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32.
constexpr std::array<float, 6> kStepBeats = {1.0f, 0.5f, 0.33333334f, 0.25f, 0.16666667f, 0.125f};

enum class ArpMode : int
{
    off = 0,
    up = 1,
    down = 2,
    upDown = 3,
    random = 4,
    played = 5
};

} // namespace

ArpSettings makeArpSettings(float modeValue, float rateValue, float octavesValue, float gateValue, float tempoBpm,
                            float sampleRate) noexcept
{
    ArpSettings s;
    s.on = modeValue >= 0.5f;
    s.mode = choiceIndex(modeValue, static_cast<int>(ArpMode::played));
    const float beats = kStepBeats[static_cast<std::size_t>(choiceIndex(rateValue, 5))];
    s.stepLength = (60.0f / tempoBpm) * beats * sampleRate;
    s.gate = gateValue;
    s.octaves = std::clamp(choiceIndex(octavesValue, 3) + 1, 1, kMaxOctaves);
    return s;
}

void Arpeggiator::prepare(float, int) noexcept
{
    reset();
}

void Arpeggiator::reset() noexcept
{
    held.clear();
    sorted.clear();
    pattern.clear();
    playing = -1;
    step = -1;
    keysDown = 0;
    samplesSinceStep = -1.0f;
    lastVelocity = 0.8f;
}

void Arpeggiator::press(int note, float velocity, bool replaceLatched) noexcept
{
    if (keysDown == 0 && replaceLatched)
        held.clear();
    ++keysDown;
    lastVelocity = velocity;
    if (!held.contains(note))
        held.pushBack(note); // a 65th note is refused
}

void Arpeggiator::countKey() noexcept
{
    ++keysDown;
}

void Arpeggiator::lift(int note, bool keepLatched) noexcept
{
    keysDown = std::max(keysDown - 1, 0);
    if (!keepLatched)
        held.remove(note);
}

int Arpeggiator::clear() noexcept
{
    held.clear();
    keysDown = 0;
    step = -1;
    const int note = playing;
    playing = -1;
    return note;
}

ArpStep Arpeggiator::process(const ArpSettings& settings, std::uint32_t& generator) noexcept
{
    ArpStep out;
    const bool on = settings.on;
    if (!on || held.empty())
    {
        out.release = playing;
        playing = -1;
        if (!on)
            held.clear();
        samplesSinceStep = -1.0f;
        step = -1;
        return out;
    }

    const float stepLength = settings.stepLength;
    if (samplesSinceStep < 0.0f)
        samplesSinceStep = stepLength; // the first step fires in this very sample
    else
        samplesSinceStep += 1.0f;

    if (playing >= 0 && samplesSinceStep >= stepLength * settings.gate)
    {
        out.release = playing;
        playing = -1;
    }

    if (samplesSinceStep < stepLength)
        return out;
    samplesSinceStep -= stepLength;
    if (samplesSinceStep > stepLength)
        samplesSinceStep = 0.0f; // no backlog when the step became shorter

    const auto mode = static_cast<ArpMode>(settings.mode);
    pattern.clear();
    sorted.clear();
    for (int note : held)
        sorted.pushBack(note);
    if (mode != ArpMode::played)
        std::sort(sorted.begin(), sorted.end());
    for (int octave = 0; octave < settings.octaves; ++octave)
        for (int note : sorted)
            if (note + 12 * octave <= 127)
                pattern.pushBack(note + 12 * octave);
    if (pattern.empty())
        return out;

    const int n = static_cast<int>(pattern.size());
    int index = 0;
    if (mode == ArpMode::random)
    {
        const float r = bipolarRandom(generator);
        index = std::min(static_cast<int>((r * 0.5f + 0.5f) * static_cast<float>(n)), n - 1);
    }
    else if (mode == ArpMode::down)
    {
        step = (step + 1) % n;
        index = n - 1 - step;
    }
    else if (mode == ArpMode::upDown && n > 2)
    {
        const int turn = 2 * n - 2;
        step = (step + 1) % turn;
        index = step < n ? step : turn - step;
    }
    else
    {
        step = (step + 1) % n;
        index = step;
    }

    // The note still sounding from the step before (its gate was longer than
    // the step) is released first.
    if (playing >= 0)
        out.release = playing;
    out.play = pattern[static_cast<std::size_t>(index)];
    out.velocity = lastVelocity;
    playing = out.play;
    return out;
}

} // namespace velmora
