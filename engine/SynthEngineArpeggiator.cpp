// The arpeggiator: plays the held notes one by one at a tempo-synced rate,
// stepped once per sample so its timing is sample-accurate.
#include "SynthEngine.h"

#include <algorithm>

namespace velmora
{
namespace
{

// Step lengths in quarter-note beats: 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32.
constexpr std::array<float, 6> kArpStepBeats = {1.0f, 0.5f, 0.33333334f, 0.25f, 0.16666667f, 0.125f};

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

void SynthEngine::stepArpeggiator() noexcept
{
    const float modeValue = get(param::arp);
    const bool on = modeValue >= 0.5f;
    if (!on || arpHeldNotes.empty())
    {
        if (arpNote >= 0)
        {
            noteOff(arpNote);
            arpNote = -1;
        }
        if (!on)
            arpHeldNotes.clear();
        arpCounter = -1.0f;
        arpStep = -1;
        return;
    }

    const float beats = kArpStepBeats[static_cast<std::size_t>(choiceIndex(get(param::arprate), 5))];
    const float stepLength = (60.0f / tempoBpm) * beats * sampleRate;

    if (arpCounter < 0.0f)
        arpCounter = stepLength; // the first step fires in this very sample
    else
        arpCounter += 1.0f;

    if (arpNote >= 0 && arpCounter >= stepLength * get(param::arpgate))
    {
        noteOff(arpNote);
        arpNote = -1;
    }

    if (arpCounter < stepLength)
        return;
    arpCounter -= stepLength;
    if (arpCounter > stepLength)
        arpCounter = 0.0f; // no backlog when the step became shorter

    const auto mode = static_cast<ArpMode>(choiceIndex(modeValue, static_cast<int>(ArpMode::played)));
    arpPattern.clear();
    arpSortedNotes.clear();
    for (int note : arpHeldNotes)
        arpSortedNotes.pushBack(note);
    if (mode != ArpMode::played)
        std::sort(arpSortedNotes.begin(), arpSortedNotes.end());
    const int octaves = std::clamp(choiceIndex(get(param::arpoct), 3) + 1, 1, kMaxOctaves);
    for (int octave = 0; octave < octaves; ++octave)
        for (int note : arpSortedNotes)
            if (note + 12 * octave <= 127)
                arpPattern.pushBack(note + 12 * octave);
    if (arpPattern.empty())
        return;

    const int n = static_cast<int>(arpPattern.size());
    int index = 0;
    if (mode == ArpMode::random)
    {
        const float r = bipolarRandom(rngState);
        index = std::min(static_cast<int>((r * 0.5f + 0.5f) * static_cast<float>(n)), n - 1);
    }
    else if (mode == ArpMode::down)
    {
        arpStep = (arpStep + 1) % n;
        index = n - 1 - arpStep;
    }
    else if (mode == ArpMode::upDown && n > 2)
    {
        const int turn = 2 * n - 2;
        arpStep = (arpStep + 1) % turn;
        index = arpStep < n ? arpStep : turn - arpStep;
    }
    else
    {
        arpStep = (arpStep + 1) % n;
        index = arpStep;
    }

    const int note = arpPattern[static_cast<std::size_t>(index)];
    if (arpNote >= 0)
        noteOff(arpNote);
    noteOn(note, arpVelocity);
    arpNote = note;
}

} // namespace velmora
