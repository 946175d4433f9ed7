#pragma once

#include "plugin/ParamSpec.h"

#include <array>
#include <vector>

namespace velmora
{

enum DelayMode : int
{
    delayAnalog = 0,
    delayTape = 1,
    delayDigital = 2,
    delayPing = 3
};

// What the delay is asked to do for one render call.
struct DelayParams
{
    int mode = delayAnalog;
    float timeMs = 375.0f;
    float feedback = 0.0f;
    float tone = 0.5f;
    float modDepth = 0.0f;
    float width = 1.0f;
    float mix = 0.0f;
    float gainDb = 0.0f;
    bool enabled = false;
};

// The echo settings from the parameters and the song tempo: a synced note
// value is capped at 2.4 s.
DelayParams makeDelayParams(const std::array<float, kNumParams>& params, float tempoBpm) noexcept;

// The stereo echo over a finished block: four characters, gliding time, a
// darkening and thinning feedback path with a saturator, ping-pong routing.
class DelayUnit
{
public:
    void prepare(float newSampleRate);
    void process(float* left, float* right, int numSamples, const DelayParams& params) noexcept;

    float sampleRate = 48000.0f;
    float currentDelay = -1.0f; // samples, gliding; below 0 = unset
    float wowPhase = 0.0f;
    float flutterPhase = 0.25f;
    float feedbackSmoothed = -1.0f;
    float mixSmoothed = -1.0f;
    float widthSmoothed = -1.0f;
    float gainSmoothed = 1.0f;
    float enabledSmoothed = 1.0f;
    std::vector<float> lineLeft;
    int writeLeft = 0;
    std::vector<float> lineRight;
    int writeRight = 0;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
    float lowCutLeft = 0.0f;
    float lowCutRight = 0.0f;
};

} // namespace velmora
