#include "support/OneLane.h"

#include <algorithm>

namespace velmora::testing
{

OneLane::OneLane(std::size_t startingLane, LanePath path)
    : lanes(std::make_unique<VoiceLanes>()),
      lane(startingLane)
{
    lanes->select(path);
    std::fill(lanes->rendered.begin(), lanes->rendered.end(), 0);
    lanes->rendered[lane] = 1;
    levels.osc1 = 1.0f;
}

LaneFrame OneLane::frame() const noexcept
{
    LaneFrame f;
    f.modulation = LaneModulation{};
    f.oscillators = &settings;
    f.levels = levels;
    f.filter = filterConstants;
    f.sampleRate = sampleRate;
    return f;
}

void OneLane::prepared() noexcept
{
    if (preparedRate == sampleRate)
        return;
    lanes->prepare(sampleRate, 1);
    preparedRate = sampleRate;
}

std::pair<float, float> OneLane::oscillate(float pitch, float shapeOffset) noexcept
{
    prepared();
    lanes->pitch[lane] = pitch;
    lanes->shapeOffset[lane] = shapeOffset;
    lanes->oscillate(frame());
    return {lanes->voiceLeft[lane], lanes->voiceRight[lane]};
}

float OneLane::filter(float x, float g) noexcept
{
    prepared();
    lanes->voiceLeft[lane] = x;
    lanes->voiceRight[lane] = x;
    lanes->filterGain[lane] = g;
    lanes->level[lane] = 1.0f;
    lanes->filter(frame());
    return lanes->outLeft[lane];
}

float OneLane::wave(WaveType type, float t, float dt, float shape, float mt) const noexcept
{
    VoiceLanes::Lanes<float> ts{}, dts{}, shapes{}, mts{}, out{};
    ts.fill(t);
    dts.fill(dt);
    shapes.fill(shape);
    mts.fill(mt);
    lanes->wave(type, ts, dts, shapes, mts, out);
    return out[lane];
}

float OneLane::osc1Phase(std::size_t copy) const noexcept
{
    return lanes->osc1Phase(copy, lane);
}

float OneLane::osc2Phase(std::size_t copy) const noexcept
{
    return lanes->osc2Phase(copy, lane);
}

OneLaneEnvelope::OneLaneEnvelope(std::size_t startingLane, LanePath path)
    : one(startingLane, path),
      lane(startingLane)
{
}

void OneLaneEnvelope::prepare(float sampleRate, int maxBlock)
{
    one.sampleRate = sampleRate;
    one.voiceLanes().prepare(sampleRate, maxBlock);
}

void OneLaneEnvelope::update(const EnvelopeSettings& settings) noexcept
{
    one.voiceLanes().updateEnvelopes(settings, settings);
}

void OneLaneEnvelope::trigger() noexcept
{
    one.voiceLanes().trigger(lane);
}

void OneLaneEnvelope::startRelease() noexcept
{
    one.voiceLanes().release(lane);
}

float OneLaneEnvelope::process() noexcept
{
    LaneFrame frame;
    frame.sampleRate = one.sampleRate;
    one.voiceLanes().advance(frame);
    return level();
}

float OneLaneEnvelope::level() const noexcept
{
    return one.voiceLanes().ampLevel(lane);
}

Envelope::Stage OneLaneEnvelope::stage() const noexcept
{
    return one.voiceLanes().ampStage(lane);
}

float OneLaneEnvelope::sustainLevel() const noexcept
{
    return one.voiceLanes().ampEnvelope().sustainLevel();
}

const Envelope::Coefficients& OneLaneEnvelope::coefficients() const noexcept
{
    return one.voiceLanes().ampEnvelope().coefficients();
}

} // namespace velmora::testing
