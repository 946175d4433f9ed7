// Envelope timing against the exponential segments' own mathematics: an
// attack aimed at 1.3 reaches 1 after the attack time, a decay or release
// that shrinks the distance by 10001 ends after its time. Measured on one
// lane of the voice loop, whose step moves every voice's envelopes.
#include "engine/Envelope.h"

#include "support/EnumPrint.h"
#include "support/OneLane.h"
#include <gtest/gtest.h>

#include <cmath>

namespace velmora
{
namespace
{

using LaneEnvelope = velmora::testing::OneLaneEnvelope;

LaneEnvelope makeEnvelope(float sampleRate, float attack, float decay, float sustain, float release)
{
    LaneEnvelope envelope;
    envelope.prepare(sampleRate, 512);
    envelope.update({attack, decay, sustain, release});
    return envelope;
}

// Steps until the stage changes away from `stage`; returns the count.
long stepsWhileIn(LaneEnvelope& envelope, Envelope::Stage stage, long limit = 10'000'000)
{
    long steps = 0;
    while (envelope.stage() == stage && steps < limit)
    {
        envelope.process();
        ++steps;
    }
    return steps;
}

// An envelope at full level at the start of its decay: triggered and run
// through a 1 ms attack.
LaneEnvelope atTheTop(float sampleRate, float decay, float sustain, float release)
{
    LaneEnvelope envelope = makeEnvelope(sampleRate, 0.001f, decay, sustain, release);
    envelope.trigger();
    stepsWhileIn(envelope, Envelope::Stage::attack);
    return envelope;
}

const float kSampleRates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};

// How far a segment's length may stray from the exact value: 0.1 %, plus what a
// single-precision coefficient can carry (half a unit in the last place of a
// number just below 1, relative to 1 - c), plus the sample it ends in.
// The attack rounds two numbers (its coefficient and its base), hence twice that.
double timingTolerance(double ratio, double samples, double roundedNumbers = 1.0)
{
    const double oneMinusC = 1.0 - std::exp(-std::log(ratio) / samples);
    return 1.5 + samples * (0.001 + roundedNumbers * 2.98e-8 / oneMinusC);
}

TEST(Envelope, AttackFromSilenceTakesTheAttackTime)
{
    for (float sampleRate : kSampleRates)
        for (float attack : {0.001f, 0.01f, 0.25f, 2.0f})
        {
            SCOPED_TRACE(::testing::Message() << sampleRate << " Hz, attack " << attack);
            LaneEnvelope envelope = makeEnvelope(sampleRate, attack, 1.0f, 0.5f, 1.0f);
            envelope.trigger();
            const double expected = double(attack) * double(sampleRate);
            const long steps = stepsWhileIn(envelope, Envelope::Stage::attack);
            EXPECT_NEAR(double(steps), expected, timingTolerance(4.333333, expected, 2.0));
            EXPECT_EQ(envelope.level(), 1.0f);
            EXPECT_EQ(envelope.stage(), Envelope::Stage::decay);
        }

    // 1 ms at 48 kHz: 48 samples.
    LaneEnvelope envelope = makeEnvelope(48000.0f, 0.001f, 1.0f, 0.5f, 1.0f);
    envelope.trigger();
    const long steps = stepsWhileIn(envelope, Envelope::Stage::attack);
    EXPECT_GE(steps, 48);
    EXPECT_LE(steps, 49);
}

TEST(Envelope, DecayAndReleaseFromFullLevelEndOnTime)
{
    for (float sampleRate : kSampleRates)
        for (float time : {0.005f, 0.1f, 0.6f, 1.5f})
        {
            SCOPED_TRACE(::testing::Message() << sampleRate << " Hz, time " << time);
            const double expected = double(time) * double(sampleRate);

            LaneEnvelope decaying = atTheTop(sampleRate, time, 0.0f, 1.0f);
            ASSERT_EQ(decaying.level(), 1.0f);
            ASSERT_EQ(decaying.stage(), Envelope::Stage::decay);
            EXPECT_NEAR(double(stepsWhileIn(decaying, Envelope::Stage::decay)), expected,
                        timingTolerance(10001.0, expected));
            EXPECT_EQ(decaying.stage(), Envelope::Stage::sustainStage);
            EXPECT_EQ(decaying.level(), 0.0f);

            LaneEnvelope releasing = atTheTop(sampleRate, 1.0f, 1.0f, time);
            releasing.process(); // sustain 1: the decay ends at once
            ASSERT_EQ(releasing.level(), 1.0f);
            ASSERT_EQ(releasing.stage(), Envelope::Stage::sustainStage);
            releasing.startRelease();
            EXPECT_NEAR(double(stepsWhileIn(releasing, Envelope::Stage::release)), expected,
                        timingTolerance(10001.0, expected));
            EXPECT_EQ(releasing.stage(), Envelope::Stage::idle);
            EXPECT_EQ(releasing.level(), 0.0f);
        }
}

TEST(Envelope, CoefficientsFollowTheExactFormulas)
{
    const float sampleRate = 48000.0f;
    const LaneEnvelope envelope = makeEnvelope(sampleRate, 0.2f, 0.7f, 0.4f, 3.0f);
    const Envelope::Coefficients& c = envelope.coefficients();
    EXPECT_NEAR(c.attack, std::exp(-std::log(4.333333) / (0.2 * 48000.0)), 1e-7);
    EXPECT_NEAR(c.attackBase, (1.0 - std::exp(-std::log(4.333333) / (0.2 * 48000.0))) * 1.3, 1e-7);
    EXPECT_NEAR(c.decay, std::exp(-std::log(10001.0) / (0.7 * 48000.0)), 1e-7);
    EXPECT_NEAR(c.release, std::exp(-std::log(10001.0) / (3.0 * 48000.0)), 1e-7);
    EXPECT_EQ(envelope.sustainLevel(), 0.4f);

    // Times below the floors: attack 0.5 ms, decay and release 1 ms.
    const LaneEnvelope fast = makeEnvelope(sampleRate, 0.0f, 0.0f, 0.4f, 0.0f);
    EXPECT_NEAR(fast.coefficients().attack, std::exp(-std::log(4.333333) / (0.0005 * 48000.0)), 1e-7);
    EXPECT_NEAR(fast.coefficients().decay, std::exp(-std::log(10001.0) / (0.001 * 48000.0)), 1e-7);
    EXPECT_NEAR(fast.coefficients().release, std::exp(-std::log(10001.0) / (0.001 * 48000.0)), 1e-7);
}

TEST(Envelope, EachCoefficientFollowsOnlyItsOwnTime)
{
    LaneEnvelope envelope = makeEnvelope(48000.0f, 0.2f, 0.7f, 0.4f, 3.0f);
    const Envelope::Coefficients before = envelope.coefficients();
    envelope.update({0.2f, 0.7f, 0.6f, 3.0f});
    EXPECT_EQ(envelope.coefficients().attack, before.attack);
    EXPECT_EQ(envelope.coefficients().decay, before.decay);
    EXPECT_EQ(envelope.coefficients().release, before.release);
    EXPECT_EQ(envelope.sustainLevel(), 0.6f);
    envelope.update({0.3f, 0.7f, 0.6f, 3.0f});
    EXPECT_EQ(envelope.coefficients().attack, makeEnvelope(48000.0f, 0.3f, 1.0f, 0.0f, 1.0f).coefficients().attack);
    EXPECT_NE(envelope.coefficients().attack, before.attack);
    EXPECT_EQ(envelope.coefficients().decay, before.decay);
    EXPECT_EQ(envelope.coefficients().release, before.release);

    // Preparing again at another rate works every coefficient out anew.
    envelope.prepare(96000.0f, 512);
    envelope.update({0.3f, 0.7f, 0.6f, 3.0f});
    EXPECT_EQ(envelope.coefficients().decay, makeEnvelope(96000.0f, 0.3f, 0.7f, 0.6f, 3.0f).coefficients().decay);
    EXPECT_NE(envelope.coefficients().decay, before.decay);
}

TEST(Envelope, SustainOneEndsTheDecayAtOnce)
{
    LaneEnvelope envelope = makeEnvelope(48000.0f, 0.001f, 2.0f, 1.0f, 1.0f);
    envelope.trigger();
    stepsWhileIn(envelope, Envelope::Stage::attack);
    envelope.process();
    EXPECT_EQ(envelope.stage(), Envelope::Stage::sustainStage);
    EXPECT_EQ(envelope.level(), 1.0f);
}

TEST(Envelope, DecayToAHighSustainEndsEarlyAndWithoutAStep)
{
    // From 1 to sustain 0.5 the distance to the aim (sustain - 0.0001) shrinks
    // from 0.5001 to 0.0001: ln(5001) / ln(10001) of the decay time at most.
    struct Case
    {
        float sampleRate;
        float decay;
        float sustain;
    };
    const Case cases[] = {
        {48000.0f, 1.0f, 0.5f}, {48000.0f, 2.0f, 0.9f},   {96000.0f, 10.0f, 0.95f},
        {44100.0f, 0.5f, 0.3f}, {192000.0f, 5.0f, 0.99f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.sampleRate << " Hz, decay " << c.decay << ", sustain " << c.sustain);
        LaneEnvelope envelope = atTheTop(c.sampleRate, c.decay, c.sustain, 1.0f);
        const double exact = double(c.decay) * double(c.sampleRate) *
                             std::log((1.0 - double(c.sustain) + 0.0001) / 0.0001) / std::log(10001.0);
        float before = envelope.level();
        long steps = 0;
        while (envelope.stage() == Envelope::Stage::decay && steps < 10'000'000)
        {
            before = envelope.level();
            envelope.process();
            ++steps;
        }
        EXPECT_EQ(envelope.stage(), Envelope::Stage::sustainStage);
        EXPECT_EQ(envelope.level(), c.sustain);
        EXPECT_LE(double(steps), exact + timingTolerance(10001.0, double(c.decay) * double(c.sampleRate)));
        EXPECT_LT(double(steps), double(c.decay) * double(c.sampleRate));
        // The hand-over to the sustain level is inaudible: well under 0.05 dB.
        EXPECT_LT((double(before) - double(c.sustain)) / double(c.sustain), 0.006);
    }
}

TEST(Envelope, SustainChangesAreFollowedSmoothly)
{
    LaneEnvelope envelope = atTheTop(48000.0f, 0.1f, 0.5f, 1.0f);
    stepsWhileIn(envelope, Envelope::Stage::decay);
    ASSERT_EQ(envelope.stage(), Envelope::Stage::sustainStage);
    ASSERT_EQ(envelope.level(), 0.5f);
    envelope.update({0.001f, 0.1f, 0.8f, 1.0f});
    float previous = envelope.level();
    for (int i = 0; i < 100; ++i)
    {
        const float next = envelope.process();
        EXPECT_NEAR(next - previous, (0.8f - previous) * 0.002f, 1e-7f);
        previous = next;
    }
    EXPECT_LT(envelope.level(), 0.8f);
}

TEST(Envelope, RetriggerAndReleaseStartFromThePresentLevel)
{
    LaneEnvelope envelope = makeEnvelope(48000.0f, 0.05f, 0.5f, 0.5f, 0.5f);
    envelope.trigger();
    for (int i = 0; i < 600; ++i)
        envelope.process();
    ASSERT_EQ(envelope.stage(), Envelope::Stage::attack);
    const float reached = envelope.level();
    ASSERT_GT(reached, 0.1f);
    ASSERT_LT(reached, 1.0f);

    // A note-off in the attack releases from the level reached.
    envelope.startRelease();
    envelope.process();
    EXPECT_EQ(envelope.stage(), Envelope::Stage::release);
    EXPECT_NEAR(envelope.level(),
                envelope.coefficients().release * reached - (1.0f - envelope.coefficients().release) * 0.0001f, 1e-7f);

    // A retrigger in the release rises again from there.
    const float released = envelope.level();
    envelope.trigger();
    envelope.process();
    EXPECT_NEAR(envelope.level(), released * envelope.coefficients().attack + envelope.coefficients().attackBase,
                1e-7f);
    EXPECT_GT(envelope.level(), released);

    // An idle envelope is not released into anything.
    LaneEnvelope idle = makeEnvelope(48000.0f, 0.05f, 0.5f, 0.5f, 0.5f);
    idle.startRelease();
    EXPECT_EQ(idle.stage(), Envelope::Stage::idle);
}

} // namespace
} // namespace velmora
