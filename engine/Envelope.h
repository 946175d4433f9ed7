#pragma once

namespace velmora
{

// Exponential ADSR whose times are exact: from silence the attack reaches 1 in
// the attack time; from 1 a decay to sustain 0 or a release ends in the decay
// or release time.
class Envelope
{
public:
    // The attack aims at 1.3 so that it reaches 1 after exactly the attack
    // time; decay and release aim 0.0001 beyond their end.
    static constexpr float kAttackTarget = 1.3f;
    static constexpr float kFallOvershoot = 0.0001f;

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

// Inline: it runs twice per voice and sample.
inline float Envelope::step() noexcept
{
    switch (stage)
    {
    case Stage::attack:
        level = level * attackCoeff + attackBase;
        if (level >= 1.0f)
        {
            level = 1.0f;
            stage = Stage::decay;
        }
        break;
    case Stage::decay:
    {
        const float next = (1.0f - decayCoeff) * (sustain - kFallOvershoot) + decayCoeff * level;
        // Near a high sustain level a long decay's last steps are smaller than
        // the float spacing and the level would stall a hair above the sustain,
        // stuck in the decay; it ends there instead.
        if (sustain >= next || next == level)
        {
            level = sustain;
            stage = Stage::sustainStage;
        }
        else
        {
            level = next;
        }
        break;
    }
    case Stage::sustainStage:
        level += (sustain - level) * 0.002f;
        break;
    case Stage::release:
        level = releaseCoeff * level - (1.0f - releaseCoeff) * kFallOvershoot;
        if (level <= 0.0f)
        {
            level = 0.0f;
            stage = Stage::idle;
        }
        break;
    default:
        break;
    }
    return level;
}

} // namespace velmora
