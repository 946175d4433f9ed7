#include "CassetteState.h"

#include "DspMath.h"
#include "LinearRead.h"
#include "SoftClip.h"
#include "engine/Random.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void CassetteState::prepare(float sampleRate)
{
    const auto length = static_cast<std::size_t>(static_cast<int>(0.012f * sampleRate) + 4);
    bufferLeft.assign(length, 0.0f);
    bufferRight.assign(length, 0.0f);
    writePos = 0;
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hissEnvelope = 0.0f;
}

void CassetteState::process(float* left, float* right, int numSamples, float tape, float sampleRate,
                            std::uint32_t& rngState) noexcept
{
    if (tape <= 0.001f || bufferLeft.size() < 8)
        return;

    const int length = static_cast<int>(bufferLeft.size());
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

        bufferLeft[static_cast<std::size_t>(writePos)] = left[n];
        bufferRight[static_cast<std::size_t>(writePos)] = right[n];
        const float readLeft = linearRead(bufferLeft, writePos, delay);
        const float readRight = linearRead(bufferRight, writePos, delay);
        if (++writePos == length)
            writePos = 0;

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
