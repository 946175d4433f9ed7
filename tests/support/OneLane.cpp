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

} // namespace velmora::testing
