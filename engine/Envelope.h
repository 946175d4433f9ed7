#pragma once

namespace velmora
{

// The knobs of one envelope: times in seconds, sustain 0..1.
struct EnvelopeSettings
{
    float attack = 0.003f;
    float decay = 0.5f;
    float sustain = 0.9f;
    float release = 0.3f;
};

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

    // The coefficients worked out from the times.
    struct Coefficients
    {
        float attack = 0.0f;
        float attackBase = 0.0f;
        float decay = 0.0f;
        float release = 0.0f;
    };

    // Sets the sample rate; the next update works out every coefficient.
    void prepare(float newSampleRate, int maxBlock) noexcept;
    // Silent and idle, as prepared.
    void reset() noexcept;

    // Once per block: recomputes a coefficient only when its time changed.
    void update(const EnvelopeSettings& settings) noexcept;

    // One sample; returns the new level.
    float process() noexcept;

    // A note-on: attack from the present level.
    void trigger() noexcept { stageNow = Stage::attack; }
    // A note-off: release from the present level; an idle envelope stays idle.
    void startRelease() noexcept
    {
        if (stageNow != Stage::idle)
            stageNow = Stage::release;
    }
    // Silence at once.
    void cut() noexcept
    {
        levelNow = 0.0f;
        stageNow = Stage::idle;
    }

    float level() const noexcept { return levelNow; }
    Stage stage() const noexcept { return stageNow; }
    float sustainLevel() const noexcept { return sustain; }
    float sampleRate() const noexcept { return rate; }
    const Coefficients& coefficients() const noexcept { return coeffs; }

private:
    float levelNow = 0.0f;
    Stage stageNow = Stage::idle;
    float rate = 48000.0f;
    float sustain = 1.0f;
    // The times the coefficients were worked out for; -1 before the first update.
    float cachedAttack = -1.0f;
    float cachedDecay = -1.0f;
    float cachedRelease = -1.0f;
    Coefficients coeffs;
};

// Inline: it runs twice per voice and sample.
inline float Envelope::process() noexcept
{
    switch (stageNow)
    {
    case Stage::attack:
        levelNow = levelNow * coeffs.attack + coeffs.attackBase;
        if (levelNow >= 1.0f)
        {
            levelNow = 1.0f;
            stageNow = Stage::decay;
        }
        break;
    case Stage::decay:
    {
        const float next = (1.0f - coeffs.decay) * (sustain - kFallOvershoot) + coeffs.decay * levelNow;
        // Near a high sustain level a long decay's last steps are smaller than
        // the float spacing and the level would stall a hair above the sustain,
        // stuck in the decay; it ends there instead.
        if (sustain >= next || next == levelNow)
        {
            levelNow = sustain;
            stageNow = Stage::sustainStage;
        }
        else
        {
            levelNow = next;
        }
        break;
    }
    case Stage::sustainStage:
        levelNow += (sustain - levelNow) * 0.002f;
        break;
    case Stage::release:
        levelNow = coeffs.release * levelNow - (1.0f - coeffs.release) * kFallOvershoot;
        if (levelNow <= 0.0f)
        {
            levelNow = 0.0f;
            stageNow = Stage::idle;
        }
        break;
    default:
        break;
    }
    return levelNow;
}

} // namespace velmora
