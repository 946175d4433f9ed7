#include "CassetteState.h"

#include "dsp/DspMath.h"
#include "dsp/Random.h"
#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void CassetteState::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(newSampleRate);
    const int length = static_cast<int>(0.012f * sampleRate) + 4;
    tapeLeft.prepare(length);
    tapeRight.prepare(length);
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hissEnvelope = 0.0f;
    prepared = true;
}

void CassetteState::reset() noexcept
{
    tapeLeft.clear();
    tapeRight.clear();
    tapeLeft.writeIndex = 0;
    tapeRight.writeIndex = 0;
    redrawCountdown = 0;
    wowPhase = 0.0f;
    flutterPhase = 0.0f;
    tapeDrift = 0.0f;
    tapeDriftTarget = 0.0f;
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hissEnvelope = 0.0f;
}

void CassetteState::process(float* left, float* right, int numSamples, const CassetteSettings& settings,
                            std::uint32_t& rngState) noexcept
{
    const float tape = settings.tape;
    if (tape <= 0.001f || !prepared)
        return;

    // The darker top: a one-pole low-pass from 16 kHz down to 6.5 kHz.
    const float tone = onePoleCoefficient(16000.0f - 9500.0f * tape, sampleRate);
    const float drive = 1.0f + 1.8f * tape;
    const float makeup = 1.0f + 0.55f * tape;
    const float inverseRate = 1.0f / sampleRate;

    for (int n = 0; n < numSamples; ++n)
    {
        wowPhase = advancePhase(wowPhase, 0.55f * inverseRate);
        flutterPhase = advancePhase(flutterPhase, 6.3f * inverseRate);

        if (--redrawCountdown <= 0)
        {
            redrawCountdown = static_cast<int>(0.5f * sampleRate);
            tapeDriftTarget = bipolarRandom(rngState);
        }
        tapeDrift += (tapeDriftTarget - tapeDrift) * inverseRate / 0.4f;

        // A 4 ms centre moved by wow (0.55 Hz), flutter (6.3 Hz) and drift.
        const float delay = (tape * (0.0011f * std::sin(kTwoPi * wowPhase) +
                                     0.00012f * std::sin(kTwoPi * flutterPhase) + 0.0004f * tapeDrift) +
                             0.004f) *
                            sampleRate;

        tapeLeft.put(left[n]);
        tapeRight.put(right[n]);
        const float readLeft = tapeLeft.newestRead(delay);
        const float readRight = tapeRight.newestRead(delay);
        tapeLeft.advance();
        tapeRight.advance();

        toneLeft += (softClip(readLeft * drive) / makeup - toneLeft) * tone;
        toneRight += (softClip(readRight * drive) / makeup - toneRight) * tone;

        // Hiss that follows the programme and dies away in silence.
        hissEnvelope = std::max(hissEnvelope * 0.9998f, std::abs(toneLeft) + std::abs(toneRight));
        const float hiss = std::min(8.0f * hissEnvelope, 1.0f) * 0.006f * tape;
        const float z1 = bipolarRandom(rngState);
        const float z2 = bipolarRandom(rngState);
        left[n] = toneLeft + z1 * hiss;
        right[n] = toneRight + z2 * hiss;
    }
}

} // namespace velmora
