#pragma once

namespace velmora
{

// Exponential ADSR whose times are exact: from silence the attack reaches 1 in
// the attack time; from 1 a decay to sustain 0 or a release ends in the decay
// or release time.
class Envelope
{
public:
    enum class Stage : int
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustainStage = 3,
        release = 4
    };

    float level = 0.0f;
    Stage stage = Stage::idle;
    float sampleRate = 48000.0f;
    float sustain = 1.0f;
    float cachedAttack = -1.0f;
    float cachedDecay = -1.0f;
    float cachedRelease = -1.0f;
    float attackCoeff = 0.0f;
    float attackBase = 0.0f;
    float decayCoeff = 0.0f;
    float releaseCoeff = 0.0f;

    // Back to the construction state at a new sample rate; the next update
    // recomputes every coefficient.
    void reset(float newSampleRate) noexcept;

    // Once per block: recomputes a coefficient only when its time changed.
    void update(float attackTime, float decayTime, float sustainLevel, float releaseTime) noexcept;

    // One sample; returns the new level.
    float step() noexcept;

    // A note-on: attack from the present level.
    void trigger() noexcept { stage = Stage::attack; }
    // A note-off: release from the present level; an idle envelope stays idle.
    void startRelease() noexcept
    {
        if (stage != Stage::idle)
            stage = Stage::release;
    }
    // Silence at once.
    void cut() noexcept
    {
        level = 0.0f;
        stage = Stage::idle;
    }
};

} // namespace velmora
