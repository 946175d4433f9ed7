#pragma once

#include "engine/VoiceLanes.h"

#include <memory>

namespace velmora::testing
{

// One voice alone in the voice loop: lane 0 sounds, the others are silent.
// Drives the loop's steps one at a time, so that a test measures the
// oscillators, the filter or a wave on the code the synthesizer runs.
class OneLane
{
public:
    OscillatorSettings settings;
    MixLevels levels;
    FilterConstants filterConstants;
    float sampleRate = 48000.0f;

    // The lane at the starting phases and generator of the given lane.
    explicit OneLane(std::size_t startingLane = 0, LanePath path = LanePath::avx2);

    // One sample of the oscillators, mixer, sub and noise at pitch (MIDI note
    // units), before the filter: left and right.
    std::pair<float, float> oscillate(float pitch, float shapeOffset = 0.0f) noexcept;

    // One sample of drive and filter of the left channel at filter gain g.
    float filter(float x, float g) noexcept;

    // One sample of one wave at phase t, increment dt, Shape and METAL phase mt.
    float wave(WaveType type, float t, float dt, float shape, float mt) const noexcept;

    float osc1Phase(std::size_t copy = 0) const noexcept;
    float osc2Phase(std::size_t copy = 0) const noexcept;

    // The lanes themselves, for a helper that drives another step.
    VoiceLanes& voiceLanes() noexcept { return *lanes; }
    const VoiceLanes& voiceLanes() const noexcept { return *lanes; }

private:
    LaneFrame frame() const noexcept;
    // The lanes prepared for sampleRate (at the first sample, or when it changed).
    void prepared() noexcept;

    std::unique_ptr<VoiceLanes> lanes; // aligned beyond what the stack promises
    std::size_t lane = 0;
    float preparedRate = 0.0f;
};

// The amplifier envelope of one voice alone in the voice loop, stepped by the
// loop's own step (VoiceLanes::advance), with the face of one envelope: a
// test measures the envelope every voice runs.
class OneLaneEnvelope
{
public:
    explicit OneLaneEnvelope(std::size_t startingLane = 0, LanePath path = LanePath::avx2);

    // The sample rate; the next update works out every coefficient.
    void prepare(float sampleRate, int maxBlock);
    // The times and sustain, as once per block.
    void update(const EnvelopeSettings& settings) noexcept;

    void trigger() noexcept;
    void startRelease() noexcept;
    // One sample; returns the new level.
    float process() noexcept;

    float level() const noexcept;
    Envelope::Stage stage() const noexcept;
    float sustainLevel() const noexcept;
    const Envelope::Coefficients& coefficients() const noexcept;

private:
    OneLane one;
    std::size_t lane = 0;
};

} // namespace velmora::testing
