#include "DelayUnit.h"

#include "dsp/DspMath.h"
#include "dsp/WetDryMix.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

struct ModeConstants
{
    float glideSeconds;
    float toneBase;
    float toneMultiplier;
    float lowCut;
    float wowScaleMs;
};

constexpr ModeConstants kModes[] = {
    {0.12f, 700.0f, 12.0f, 90.0f, 1.2f},  // ANALOG: dark bucket-brigade repeats
    {0.2f, 450.0f, 14.0f, 60.0f, 2.4f},   // TAPE: wobbly
    {0.05f, 1500.0f, 13.0f, 20.0f, 0.6f}, // DIGITAL: clean
    {0.12f, 900.0f, 12.0f, 80.0f, 1.2f},  // PING
};

float saturate(DelayMode mode, float x) noexcept
{
    switch (mode)
    {
    case DelayMode::tape:
        return std::tanh(1.6f * x) / 1.6f;
    case DelayMode::digital:
    {
        const float magnitude = std::abs(x);
        if (magnitude < 0.9f)
            return x;
        return std::copysign(0.9f + 0.1f * std::tanh(10.0f * (magnitude - 0.9f)), x);
    }
    default:
        return std::tanh(1.15f * x) / 1.15f;
    }
}

} // namespace

void DelayUnit::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(newSampleRate);
    const int length = static_cast<int>(2.7f * sampleRate) + 4;
    lineLeft.prepare(length);
    lineRight.prepare(length);
    toneLeft = toneRight = lowCutLeft = lowCutRight = 0.0f;
    snapPending = true;
    prepared = true;
}

void DelayUnit::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    lineLeft.writeIndex = 0;
    lineRight.writeIndex = 0;
    toneLeft = toneRight = lowCutLeft = lowCutRight = 0.0f;
    wowPhase = 0.0f;
    flutterPhase = 0.25f;
    snapPending = true;
}

void DelayUnit::process(float* left, float* right, int numSamples, const DelayParams& params) noexcept
{
    if (!prepared)
        return;

    const int modeIndex = static_cast<int>(params.mode);
    const DelayMode mode = (modeIndex >= 0 && modeIndex <= 3) ? params.mode : DelayMode::analog;
    const ModeConstants& constants = kModes[static_cast<int>(mode)];

    const float target = std::clamp(params.timeMs, 5.0f, 2500.0f) * 0.001f * sampleRate;

    const float aTime = smoothingCoefficient(constants.glideSeconds, sampleRate);
    const float aParam = smoothingCoefficient(0.02f, sampleRate);
    const float corner =
        std::min(kBandLimit * sampleRate, constants.toneBase * std::pow(constants.toneMultiplier, params.tone));
    const float aTone = onePoleCoefficient(corner, sampleRate);
    const float aLow = onePoleCoefficient(constants.lowCut, sampleRate);
    const float wowIncrement = 0.55f / sampleRate;
    const float flutterIncrement = 6.3f / sampleRate;
    const float wowDepth = constants.wowScaleMs * params.modDepth * 0.001f * sampleRate;
    const float flutterDepth = wowDepth * 0.1f;

    const float feedbackTarget = std::clamp(params.feedback, 0.0f, 1.1f);
    const float mixTarget = std::clamp(params.mix, 0.0f, 1.0f);
    const float widthTarget = std::clamp(params.width, 0.0f, 1.5f);
    const float gainTarget = std::pow(10.0f, std::clamp(params.gainDb, -36.0f, 12.0f) / 20.0f);
    const float enabledTarget = params.enabled ? 1.0f : 0.0f;
    if (snapPending)
    {
        currentDelay = target;
        feedbackSmoothed = feedbackTarget;
        mixSmoothed = mixTarget;
        widthSmoothed = widthTarget;
        gainSmoothed = gainTarget;
        enabledSmoothed = enabledTarget;
        snapPending = false;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        feedbackSmoothed += (feedbackTarget - feedbackSmoothed) * aParam;
        mixSmoothed += (mixTarget - mixSmoothed) * aParam;
        widthSmoothed += (widthTarget - widthSmoothed) * aParam;
        gainSmoothed += (gainTarget - gainSmoothed) * aParam;
        enabledSmoothed += (enabledTarget - enabledSmoothed) * aParam;
        currentDelay += (target - currentDelay) * aTime;

        wowPhase = advancePhase(wowPhase, wowIncrement);
        flutterPhase = advancePhase(flutterPhase, flutterIncrement);
        const float m = std::sin(kTwoPi * wowPhase) * wowDepth + std::sin(kTwoPi * flutterPhase) * flutterDepth;

        const float inLeft = left[i];
        const float inRight = right[i];

        // The right line sits a little later, spreading the repeats.
        const float offset =
            mode == DelayMode::ping ? 0.0f : (0.012f * currentDelay + 0.003f * sampleRate) * widthSmoothed;
        const float tapLeft = lineLeft.read(currentDelay + m + 2.0f);
        const float tapRight =
            lineRight.read(currentDelay + offset + m * (1.0f - 1.4f * std::min(1.0f, widthSmoothed)) + 2.0f);

        // Each repeat passes the tone filter, the low cut and the saturator once more.
        toneLeft += (tapLeft - toneLeft) * aTone;
        lowCutLeft += (toneLeft - lowCutLeft) * aLow;
        const float feedbackLeft = saturate(mode, feedbackSmoothed * (toneLeft - lowCutLeft));
        toneRight += (tapRight - toneRight) * aTone;
        lowCutRight += (toneRight - lowCutRight) * aLow;
        const float feedbackRight = saturate(mode, feedbackSmoothed * (toneRight - lowCutRight));

        if (mode == DelayMode::ping)
        {
            lineLeft.write(feedbackRight + enabledSmoothed * 0.5f * (inLeft + inRight));
            lineRight.write(feedbackLeft);
        }
        else
        {
            lineLeft.write(feedbackLeft + enabledSmoothed * inLeft);
            lineRight.write(feedbackRight + enabledSmoothed * inRight);
        }

        wetDryMix(tapLeft, tapRight, {widthSmoothed, mixSmoothed, enabledSmoothed, gainSmoothed}, left[i], right[i]);
    }
}

} // namespace velmora
