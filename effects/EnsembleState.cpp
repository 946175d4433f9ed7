#include "EnsembleState.h"

#include "DspMath.h"
#include "LinearRead.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
void EnsembleState::prepare(float sampleRate)
{
    const auto length = static_cast<std::size_t>(static_cast<int>(0.05f * sampleRate) + 4);
    bufferLeft.assign(length, 0.0f);
    bufferRight.assign(length, 0.0f);
    writePos = 0;
    phaserStateLeft = {};
    phaserStateRight = {};
}

float EnsembleState::phaserChain(float input, float frequency, std::array<float, 4>& states, float& feedback,
                                 float amount, float sampleRate) const noexcept
{
    const float t = std::tan(kPi * frequency / sampleRate);
    const float a = (t - 1.0f) / (t + 1.0f);
    float x = input + 0.55f * amount * feedback;
    for (float& state : states)
    {
        const float y = a * x + state;
        state = x - a * y;
        x = y;
    }
    feedback = x;
    return (amount * x + input) / (1.0f + 0.5f * amount);
}

void EnsembleState::process(float& left, float& right, float amount, int mode, float rateHz, float sampleRate) noexcept
{
    if (amount <= 0.0005f || bufferLeft.size() < 8)
        return;

    const float inLeft = left;
    const float inRight = right;
    const std::size_t w = static_cast<std::size_t>(writePos);
    const float k = mode == ensembleFlanger ? 0.72f * amount : 0.0f;
    bufferLeft[w] = inLeft + k * flangerFeedbackLeft;
    bufferRight[w] = inRight + k * flangerFeedbackRight;

    const float sweep = mode == ensembleFlanger ? 0.3f : 1.0f;
    ensemblePhase = advancePhase(ensemblePhase, rateHz * sweep / sampleRate);
    vibratoPhase = advancePhase(vibratoPhase, 6.1f * rateHz / sampleRate);
    const float j = std::sin(kTwoPi * ensemblePhase);
    const float q = std::sin(kTwoPi * (ensemblePhase + 0.25f));

    switch (mode)
    {
    case ensembleChorus:
    {
        // Quadrature sweeps, a fast vibrato pushing the sides apart, and each
        // wet side taking a little of the other's tap away: wide and cold.
        const float vibrato = 0.06f * std::sin(kTwoPi * vibratoPhase);
        const float depth = (0.6f + 2.4f * amount) * 0.001f * sampleRate;
        const float centre = 0.009f * sampleRate;
        const float tapLeft = linearRead(bufferLeft, writePos, (j + vibrato) * depth + centre);
        const float tapRight = linearRead(bufferRight, writePos, (q - vibrato) * depth + centre);
        const float dry = 1.0f - 0.35f * amount;
        left = 0.75f * amount * (0.8f * tapLeft - 0.2f * tapRight) + dry * inLeft;
        right = 0.75f * amount * (0.8f * tapRight - 0.2f * tapLeft) + dry * inRight;
        break;
    }
    case ensembleDimension:
    {
        // One sweep, mirrored between the sides.
        const float depth = (0.25f + 0.55f * amount) * 0.001f * sampleRate * j;
        const float centre = 0.0045f * sampleRate;
        const float tapLeft = linearRead(bufferLeft, writePos, centre + depth);
        const float tapRight = linearRead(bufferRight, writePos, centre - depth);
        const float dry = 1.0f - 0.25f * amount;
        left = 0.6f * amount * tapLeft + dry * inLeft;
        right = 0.6f * amount * tapRight + dry * inRight;
        break;
    }
    case ensembleFlanger:
    {
        // 0.7 ms to 3.9 ms with saturated feedback, so it can never run away.
        const float base = 0.0007f * sampleRate;
        const float range = 0.0032f * sampleRate;
        const float tapLeft = linearRead(bufferLeft, writePos, base + (0.5f + 0.5f * j) * range);
        const float tapRight = linearRead(bufferRight, writePos, base + (0.5f + 0.5f * q) * range);
        flangerFeedbackLeft = softClip(tapLeft);
        flangerFeedbackRight = softClip(tapRight);
        left = (amount * tapLeft + inLeft) / (1.0f + 0.6f * amount);
        right = (amount * tapRight + inRight) / (1.0f + 0.6f * amount);
        break;
    }
    default:
    {
        // Two notches sweeping 150 Hz to 2.4 kHz, the sides a quarter cycle apart.
        const float limit = 0.45f * sampleRate;
        const float sweepLeft = 0.5f + 0.5f * std::sin(kTwoPi * phaserPhase);
        const float sweepRight = 0.5f + 0.5f * std::sin(kTwoPi * (phaserPhase + 0.25f));
        const float frequencyLeft = std::min(limit, 150.0f * std::exp2(4.0f * sweepLeft));
        const float frequencyRight = std::min(limit, 150.0f * std::exp2(4.0f * sweepRight));
        phaserPhase = advancePhase(phaserPhase, 0.4f * rateHz / sampleRate);
        left = phaserChain(inLeft, frequencyLeft, phaserStateLeft, phaserFeedbackLeft, amount, sampleRate);
        right = phaserChain(inRight, frequencyRight, phaserStateRight, phaserFeedbackRight, amount, sampleRate);
        break;
    }
    }

    if (++writePos == static_cast<int>(bufferLeft.size()))
        writePos = 0;
}

} // namespace velmora
