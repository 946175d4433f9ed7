#pragma once

#include "dsp/DelayLine.h"

namespace velmora
{

enum class DelayMode : int
{
    analog = 0,
    tape = 1,
    digital = 2,
    ping = 3
};

// What the delay is asked to do for one render call.
struct DelayParams
{
    DelayMode mode = DelayMode::analog;
    float timeMs = 375.0f;
    float feedback = 0.0f;
    float tone = 0.5f;
    float modDepth = 0.0f;
    float width = 1.0f;
    float mix = 0.0f;
    float gainDb = 0.0f;
    bool enabled = false;
};

// The stereo echo over a finished block: four characters, gliding time, a
// darkening and thinning feedback path with a saturator, ping-pong routing.
class DelayUnit
{
public:
    // Sizes and clears both lines (2.7 s plus 4 samples) and the filters;
    // the next call starts at its time and settings without a glide.
    void prepare(double newSampleRate, int maxBlockSize);
    // Silence and the starting phases.
    void reset() noexcept;

    void process(float* left, float* right, int numSamples, const DelayParams& params) noexcept;

    bool prepared = false;
    bool snapPending = true; // the next call jumps its glides to their targets
    float sampleRate = 48000.0f;
    float currentDelay = 0.0f; // samples, gliding
    float wowPhase = 0.0f;
    float flutterPhase = 0.25f;
    float feedbackSmoothed = 0.0f;
    float mixSmoothed = 0.0f;
    float widthSmoothed = 0.0f;
    float gainSmoothed = 1.0f;
    float enabledSmoothed = 1.0f;
    DelayLine lineLeft;
    DelayLine lineRight;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
    float lowCutLeft = 0.0f;
    float lowCutRight = 0.0f;
};

} // namespace velmora
