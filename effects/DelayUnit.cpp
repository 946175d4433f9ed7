#include "DelayUnit.h"

#include "CubicRead.h"
#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

// Note values of the sync choice in beats; index 0 is free time.
constexpr std::array<float, 8> kSyncBeats = {0.0f, 1.0f, 1.5f, 0.5f, 0.75f, 0.33333334f, 0.25f, 2.0f};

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

float saturate(int mode, float x) noexcept
{
    switch (mode)
    {
    case delayTape:
        return std::tanh(1.6f * x) / 1.6f;
    case delayDigital:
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

DelayParams makeDelayParams(const std::array<float, kNumParams>& params, float tempoBpm) noexcept
{
    DelayParams p;
    const float modeValue = params[param::dmode];
    const int mode =
        (modeValue > -1.0f && modeValue < 3.0f) ? static_cast<int>(modeValue) : static_cast<int>(delayPing);
    p.mode = mode;
    const int sync = choiceIndex(params[param::dsync], 7);
    p.timeMs = sync > 0 ? std::min(60000.0f / tempoBpm * kSyncBeats[static_cast<std::size_t>(sync)], 2400.0f)
                        : params[param::dtime];
    p.feedback = params[param::dfb] * 0.95f;
    p.tone = params[param::dtone];
    p.modDepth = mode == delayAnalog ? 0.12f : mode == delayTape ? 0.35f : 0.0f;
    p.width = 1.0f;
    p.mix = params[param::dmix] * 0.5f;
    p.gainDb = 0.0f;
    p.enabled = params[param::dmix] > 0.001f;
    return p;
}

void DelayUnit::prepare(float newSampleRate)
{
    sampleRate = newSampleRate;
    const auto length = static_cast<std::size_t>(static_cast<int>(2.7f * sampleRate) + 4);
    lineLeft.assign(length, 0.0f);
    lineRight.assign(length, 0.0f);
    writeLeft = 0;
    writeRight = 0;
    toneLeft = toneRight = lowCutLeft = lowCutRight = 0.0f;
    currentDelay = -1.0f;
    feedbackSmoothed = -1.0f;
    mixSmoothed = -1.0f;
    widthSmoothed = -1.0f;
    gainSmoothed = 1.0f;
}

void DelayUnit::process(float* left, float* right, int numSamples, const DelayParams& params) noexcept
{
    if (lineLeft.size() < 8)
        return; // not prepared

    const int mode = (params.mode >= delayTape && params.mode <= delayPing) ? params.mode : delayAnalog;
    const ModeConstants& constants = kModes[mode];

    const float target = std::clamp(params.timeMs, 5.0f, 2500.0f) * 0.001f * sampleRate;
    if (currentDelay < 0.0f)
        currentDelay = target;

    const float aTime = smoothingCoefficient(constants.glideSeconds, sampleRate);
    const float aParam = smoothingCoefficient(0.02f, sampleRate);
    const float corner =
        std::min(0.45f * sampleRate, constants.toneBase * std::pow(constants.toneMultiplier, params.tone));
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
    if (feedbackSmoothed < 0.0f)
    {
        feedbackSmoothed = feedbackTarget;
        mixSmoothed = mixTarget;
        widthSmoothed = widthTarget;
        gainSmoothed = gainTarget;
        enabledSmoothed = enabledTarget;
    }

    const float maxLeft = static_cast<float>(lineLeft.size()) - 4.0f;
    const float maxRight = static_cast<float>(lineRight.size()) - 4.0f;
    const int lengthLeft = static_cast<int>(lineLeft.size());
    const int lengthRight = static_cast<int>(lineRight.size());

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
        const float offset = mode == delayPing ? 0.0f : (0.012f * currentDelay + 0.003f * sampleRate) * widthSmoothed;
        const float distanceLeft = std::clamp(currentDelay + m + 2.0f, 1.0f, maxLeft);
        const float distanceRight = std::clamp(
            currentDelay + offset + m * (1.0f - 1.4f * std::min(1.0f, widthSmoothed)) + 2.0f, 1.0f, maxRight);
        const float tapLeft = cubicRead(lineLeft, static_cast<float>(writeLeft) - distanceLeft);
        const float tapRight = cubicRead(lineRight, static_cast<float>(writeRight) - distanceRight);

        // Each repeat passes the tone filter, the low cut and the saturator once more.
        toneLeft += (tapLeft - toneLeft) * aTone;
        lowCutLeft += (toneLeft - lowCutLeft) * aLow;
        const float feedbackLeft = saturate(mode, feedbackSmoothed * (toneLeft - lowCutLeft));
        toneRight += (tapRight - toneRight) * aTone;
        lowCutRight += (toneRight - lowCutRight) * aLow;
        const float feedbackRight = saturate(mode, feedbackSmoothed * (toneRight - lowCutRight));

        if (mode == delayPing)
        {
            lineLeft[static_cast<std::size_t>(writeLeft)] = feedbackRight + enabledSmoothed * 0.5f * (inLeft + inRight);
            lineRight[static_cast<std::size_t>(writeRight)] = feedbackLeft;
        }
        else
        {
            lineLeft[static_cast<std::size_t>(writeLeft)] = feedbackLeft + enabledSmoothed * inLeft;
            lineRight[static_cast<std::size_t>(writeRight)] = feedbackRight + enabledSmoothed * inRight;
        }
        if (++writeLeft == lengthLeft)
            writeLeft = 0;
        if (++writeRight == lengthRight)
            writeRight = 0;

        const float mid = 0.5f * (tapLeft + tapRight);
        const float side = 0.5f * (tapLeft - tapRight) * widthSmoothed;
        const float wet = std::min(2.0f * mixSmoothed, 1.0f);
        const float dry = 1.0f + (std::min(2.0f * (1.0f - mixSmoothed), 1.0f) - 1.0f) * enabledSmoothed;
        left[i] = (wet * (mid + side) + dry * inLeft) * gainSmoothed;
        right[i] = (wet * (mid - side) + dry * inRight) * gainSmoothed;
    }
}

} // namespace velmora
