#include "Delay.h"

#include "dsp/DspMath.h"
#include "dsp/PhaseJump.h"
#include "dsp/VectorMath.h"
#include "dsp/WetDryMix.h"

#include <algorithm>
#include <array>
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

// The repeats' saturation of both channels at once, on the inline tanh,
// side by side: far cheaper than two calls of the library's.
struct StereoFeedback
{
    float left;
    float right;
};

StereoFeedback saturate(DelayMode mode, float left, float right) noexcept
{
    float x[4] = {left, right, 0.0f, 0.0f};
    float y[4] = {};
    switch (mode)
    {
    case DelayMode::tape:
        for (int k = 0; k < 4; ++k)
            y[k] = tanhLane(1.6f * x[k]) / 1.6f;
        break;
    case DelayMode::digital:
        for (int k = 0; k < 4; ++k)
        {
            // Clean below 0.9, a steep knee above.
            const float magnitude = std::abs(x[k]);
            const float knee = 0.9f + 0.1f * tanhLane(10.0f * (magnitude - 0.9f));
            y[k] = selectLane(magnitude < 0.9f, x[k], selectLane(x[k] < 0.0f, -knee, knee));
        }
        break;
    case DelayMode::analog:
    case DelayMode::ping:
        for (int k = 0; k < 4; ++k)
            y[k] = tanhLane(1.15f * x[k]) / 1.15f;
        break;
    }
    return {y[0], y[1]};
}

} // namespace

void Delay::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(newSampleRate);
    const int length = static_cast<int>(2.7f * sampleRate) + 4;
    lineLeft.prepare(length);
    lineRight.prepare(length);
    toneLeft = toneRight = lowCutLeft = lowCutRight = 0.0f;
    clearWhileAsleep(lineLeft, lineRight);
    startOver();
    snapPending = true;
    prepared = true;
}

void Delay::reset() noexcept
{
    lineLeft.restart();
    lineRight.restart();
    toneLeft = toneRight = lowCutLeft = lowCutRight = 0.0f;
    wowPhase = 0.0f;
    flutterPhase = 0.25f;
    startOver();
    snapPending = true;
}

void Delay::fallingAsleep() noexcept
{
    toneLeft = toneRight = lowCutLeft = lowCutRight = 0.0f;
}

void Delay::catchUpLines(int samples) noexcept
{
    lineLeft.skip(samples);
    lineRight.skip(samples);
}

void Delay::process(float* left, float* right, int numSamples, const DelaySettings& settings) noexcept
{
    if (!prepared)
        return;

    const int modeIndex = static_cast<int>(settings.mode);
    const DelayMode mode = (modeIndex >= 0 && modeIndex <= 3) ? settings.mode : DelayMode::analog;
    const ModeConstants& constants = kModes[static_cast<int>(mode)];

    const float target = std::clamp(settings.timeMs, 5.0f, 2500.0f) * 0.001f * sampleRate;

    const float aTime = smoothingCoefficient(constants.glideSeconds, sampleRate);
    const float aParam = smoothingCoefficient(0.02f, sampleRate);
    const float corner =
        std::min(kBandLimit * sampleRate, constants.toneBase * std::pow(constants.toneMultiplier, settings.tone));
    const float aTone = onePoleCoefficient(corner, sampleRate);
    const float aLow = onePoleCoefficient(constants.lowCut, sampleRate);
    const float wowIncrement = 0.55f / sampleRate;
    const float flutterIncrement = 6.3f / sampleRate;
    const float wowDepth = constants.wowScaleMs * settings.modDepth * 0.001f * sampleRate;
    const float flutterDepth = wowDepth * 0.1f;

    controls.aim(Control::feedback, std::clamp(settings.feedback, 0.0f, 1.1f), aParam);
    controls.aim(Control::mix, std::clamp(settings.mix, 0.0f, 1.0f), aParam);
    controls.aim(Control::width, std::clamp(settings.width, 0.0f, 1.5f), aParam);
    controls.aim(Control::gain, std::pow(10.0f, std::clamp(settings.gainDb, -36.0f, 12.0f) / 20.0f), aParam);
    controls.aim(Control::enabled, settings.enabled ? 1.0f : 0.0f, aParam);
    controls.aim(Control::time, target, aTime);
    if (snapPending)
    {
        controls.snapAll();
        snapPending = false;
    }

    // One sample's move of the smoothed controls and the wow and flutter.
    const auto stepControls = [&]() noexcept
    {
        controls.stepAll();
        wowPhase = advancePhase(wowPhase, wowIncrement);
        flutterPhase = advancePhase(flutterPhase, flutterIncrement);
    };
    const auto mixNow = [&]() noexcept -> WetDryControls
    {
        return {controls.value(Control::width), controls.value(Control::mix), controls.value(Control::enabled),
                controls.value(Control::gain)};
    };

    // A run of silent samples asleep: only the dry path, with its smoothed
    // gains. Once every smoother has come to rest, the phases jump over the
    // run and the dry path is one product per sample.
    const auto sleepRun = [&](float* runLeft, float* runRight, int count) noexcept
    {
        if (controls.allSettled())
        {
            wowPhase = advancePhaseBy(wowPhase, wowIncrement, count);
            flutterPhase = advancePhaseBy(flutterPhase, flutterIncrement, count);
            const WetDryControls settled = mixNow();
            for (int i = 0; i < count; ++i)
                wetDryMix(0.0f, 0.0f, settled, runLeft[i], runRight[i]);
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            stepControls();
            wetDryMix(0.0f, 0.0f, mixNow(), runLeft[i], runRight[i]);
        }
    };

    // The two channels side by side, left in lane 0 and right in lane 1; the
    // filter states as local copies that the line writes cannot touch.
    std::array<float, 2> tone = {toneLeft, toneRight};
    std::array<float, 2> lowCut = {lowCutLeft, lowCutRight};
    const std::array<const DelayLine*, 2> lines = {&lineLeft, &lineRight};
    for (int i = 0; i < numSamples; ++i)
    {
        if (asleep)
        {
            const int run = quietRun(left + i, right + i, numSamples - i);
            if (run > 0)
            {
                sleepRun(left + i, right + i, run);
                slept(run);
                i += run - 1;
                continue;
            }
        }

        stepControls();
        const std::array<float, 2> in = {left[i], right[i]};
        if (asleep)
            wake(); // the first sample above the silence level

        const float time = controls.value(Control::time);
        const float width = controls.value(Control::width);
        const float feedback = controls.value(Control::feedback);
        const float enabled = controls.value(Control::enabled);
        // Without wow the two sines would be multiplied by zero, and a signed
        // zero added to the positive delay time leaves it as it is.
        const float m = wowDepth == 0.0f
                            ? 0.0f
                            : std::sin(kTwoPi * wowPhase) * wowDepth + std::sin(kTwoPi * flutterPhase) * flutterDepth;

        // The right line sits a little later, spreading the repeats.
        const float offset = mode == DelayMode::ping ? 0.0f : (0.012f * time + 0.003f * sampleRate) * width;
        const std::array<float, 2> taps = DelayLine::readSideBySide<2>(
            lines, {time + m + 2.0f, time + offset + m * (1.0f - 1.4f * std::min(1.0f, width)) + 2.0f});

        // Each repeat passes the tone filter, the low cut and the saturator once more.
        std::array<float, 2> darkened{};
        for (std::size_t c = 0; c < 2; ++c)
        {
            tone[c] += (taps[c] - tone[c]) * aTone;
            lowCut[c] += (tone[c] - lowCut[c]) * aLow;
            darkened[c] = feedback * (tone[c] - lowCut[c]);
        }
        const auto [feedbackLeft, feedbackRight] = saturate(mode, darkened[0], darkened[1]);

        const float writeLeft =
            mode == DelayMode::ping ? feedbackRight + enabled * 0.5f * (in[0] + in[1]) : feedbackLeft + enabled * in[0];
        const float writeRight = mode == DelayMode::ping ? feedbackLeft : feedbackRight + enabled * in[1];
        lineLeft.write(writeLeft);
        lineRight.write(writeRight);
        hear(std::max({std::abs(in[0]), std::abs(in[1]), std::abs(writeLeft), std::abs(writeRight), std::abs(taps[0]),
                       std::abs(taps[1])}));

        wetDryMix(taps[0], taps[1], mixNow(), left[i], right[i]);
    }
    toneLeft = tone[0];
    toneRight = tone[1];
    lowCutLeft = lowCut[0];
    lowCutRight = lowCut[1];

    endBlock(lineLeft.size());
}

} // namespace velmora
