#include "Cassette.h"

#include "dsp/DspMath.h"
#include "dsp/PhaseJump.h"
#include "dsp/Random.h"
#include "dsp/RandomJump.h"
#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void Cassette::prepare(double newSampleRate, int)
{
    sampleRate = static_cast<float>(newSampleRate);
    const int length = static_cast<int>(0.012f * sampleRate) + 4;
    tapeLeft.prepare(length);
    tapeRight.prepare(length);
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hissEnvelope = 0.0f;
    coupling.prepare(newSampleRate, 0);
    randomJumpTable(); // built here, never on the audio thread
    clearWhileAsleep(tapeLeft, tapeRight);
    startOver();
    prepared = true;
}

void Cassette::reset() noexcept
{
    tapeLeft.restart();
    tapeRight.restart();
    redrawCountdown = 0;
    wowPhase = 0.0f;
    flutterPhase = 0.0f;
    tapeDrift = 0.0f;
    tapeDriftTarget = 0.0f;
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hissEnvelope = 0.0f;
    coupling.reset();
    startOver();
}

void Cassette::fallingAsleep() noexcept
{
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hissEnvelope = 0.0f;
    coupling.reset();
}

void Cassette::catchUpLines(int samples) noexcept
{
    tapeLeft.skip(samples);
    tapeRight.skip(samples);
}

void Cassette::process(float* left, float* right, int numSamples, const CassetteSettings& settings,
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
    std::uint64_t skippedDraws = 0; // hiss draws a sleeping tape owes the generator

    for (int n = 0; n < numSamples; ++n)
    {
        if (asleep)
        {
            // A run of silent samples: silence out, the wow and flutter jump
            // over it, the drift glides on a sample at a time.
            const int run = quietRun(left + n, right + n, numSamples - n);
            if (run > 0)
            {
                wowPhase = advancePhaseBy(wowPhase, 0.55f * inverseRate, run);
                flutterPhase = advancePhaseBy(flutterPhase, 6.3f * inverseRate, run);
                int countdown = redrawCountdown;
                float drift = tapeDrift;
                float driftTarget = tapeDriftTarget;
                for (int k = 0; k < run; ++k)
                {
                    if (--countdown <= 0)
                    {
                        countdown = static_cast<int>(0.5f * sampleRate);
                        jumpRandom(rngState, skippedDraws);
                        skippedDraws = 0;
                        driftTarget = bipolarRandom(rngState);
                    }
                    drift += (driftTarget - drift) * inverseRate / 0.4f;
                    skippedDraws += 2;
                }
                redrawCountdown = countdown;
                tapeDrift = drift;
                tapeDriftTarget = driftTarget;
                std::fill_n(left + n, run, 0.0f);
                std::fill_n(right + n, run, 0.0f);
                slept(run);
                n += run - 1;
                continue;
            }
        }

        wowPhase = advancePhase(wowPhase, 0.55f * inverseRate);
        flutterPhase = advancePhase(flutterPhase, 6.3f * inverseRate);

        if (asleep)
        {
            // The first sample above the silence level.
            jumpRandom(rngState, skippedDraws);
            skippedDraws = 0;
            wake();
        }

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
        float coupledLeft = toneLeft;
        float coupledRight = toneRight;
        coupling.process(coupledLeft, coupledRight);
        hear(std::max({std::abs(left[n]), std::abs(right[n]), std::abs(readLeft), std::abs(readRight),
                       std::abs(toneLeft), std::abs(toneRight), std::abs(coupledLeft), std::abs(coupledRight),
                       hissEnvelope}));
        left[n] = coupledLeft + z1 * hiss;
        right[n] = coupledRight + z2 * hiss;
    }

    jumpRandom(rngState, skippedDraws);
    endBlock(tapeLeft.size());
}

} // namespace velmora
