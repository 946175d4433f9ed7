#pragma once

#include "NoteList.h"

#include <cstdint>

namespace velmora
{

inline constexpr int kMaxArpNotes = 64;
inline constexpr int kMaxOctaves = 4;

// What the arpeggiator runs at in one block.
struct ArpSettings
{
    bool on = false;
    int mode = 0;            // OFF, UP, DOWN, UP-DN, RAND, PLAYED (a value just short of UP plays as UP)
    float stepLength = 1.0f; // samples
    float gate = 0.6f;       // fraction of a step a note sounds
    int octaves = 1;
};

// The settings from the knobs at a tempo and rate.
ArpSettings makeArpSettings(float modeValue, float rateValue, float octavesValue, float gateValue, float tempoBpm,
                            float sampleRate) noexcept;

// What one step asks of the voices: a note to release and a note to play,
// in that order; -1 where there is none.
struct ArpStep
{
    int release = -1;
    int play = -1;
    float velocity = 0.0f;
};

// The arpeggiator: plays the held notes one by one at a tempo-synced rate,
// stepped once per sample so its timing is sample-accurate. It owns the keys
// it was given and the note it plays; the engine plays what it returns.
class Arpeggiator
{
public:
    void prepare(float sampleRate, int maxBlock) noexcept;
    void reset() noexcept;

    // A key pressed while the arpeggiator runs; a first key after all were
    // lifted replaces a latched chord when replaceLatched is set.
    void press(int note, float velocity, bool replaceLatched) noexcept;
    // A key pressed while it is off: only counted.
    void countKey() noexcept;
    // A key lifted; latched keys stay in the chord.
    void lift(int note, bool keepLatched) noexcept;
    // Forgets every key; returns the note it was playing, or -1.
    int clear() noexcept;

    // One sample.
    ArpStep process(const ArpSettings& settings, std::uint32_t& generator) noexcept;

    const NoteList<kMaxArpNotes>& heldNotes() const noexcept { return held; }
    int note() const noexcept { return playing; }
    float counter() const noexcept { return samplesSinceStep; }
    int heldKeys() const noexcept { return keysDown; }
    float velocity() const noexcept { return lastVelocity; }

private:
    NoteList<kMaxArpNotes> held;
    NoteList<kMaxArpNotes> sorted;
    NoteList<kMaxArpNotes * kMaxOctaves> pattern;
    int playing = -1;
    int step = -1;
    int keysDown = 0;
    float samplesSinceStep = -1.0f; // -1 = stopped
    float lastVelocity = 0.8f;
};

} // namespace velmora
