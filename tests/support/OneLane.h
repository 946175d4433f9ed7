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

private:
    LaneFrame frame() const noexcept;
    // The lanes prepared for sampleRate (at the first sample, or when it changed).
    void prepared() noexcept;

    std::unique_ptr<VoiceLanes> lanes; // aligned beyond what the stack promises
    std::size_t lane = 0;
    float preparedRate = 0.0f;
};

} // namespace velmora::testing
