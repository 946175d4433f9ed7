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
//
// This unit holds what every voice's envelope shares for a block: the stages,
// the sustain level and the coefficients worked out from the times. Each
// voice's level and stage live in the voice lanes, whose step
// (VoiceLanes::advance) moves every voice's envelopes at once.
class Envelope
{
public:
    // The attack aims at 1.3 so that it reaches 1 after exactly the attack
    // time; decay and release aim 0.0001 beyond their end.
    static constexpr float kAttackTarget = 1.3f;
    static constexpr float kFallOvershoot = 0.0001f;
    // The sustain stage follows a moved Sustain knob by this much per sample.
    static constexpr float kSustainFollow = 0.002f;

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
    // As prepared: no coefficient worked out yet.
    void reset() noexcept;

    // Once per block: recomputes a coefficient only when its time changed.
    void update(const EnvelopeSettings& settings) noexcept;

    float sustainLevel() const noexcept { return sustain; }
    float sampleRate() const noexcept { return rate; }
    const Coefficients& coefficients() const noexcept { return coeffs; }

private:
    float rate = 48000.0f;
    float sustain = 1.0f;
    // The times the coefficients were worked out for; -1 before the first update.
    float cachedAttack = -1.0f;
    float cachedDecay = -1.0f;
    float cachedRelease = -1.0f;
    Coefficients coeffs;
};

} // namespace velmora
