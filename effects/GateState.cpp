#include "GateState.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void GateState::prepare(double newSampleRate, int maxBlockSize)
{
    sampleRate = static_cast<float>(newSampleRate);
    const auto length = static_cast<std::size_t>(std::max(maxBlockSize, 128));
    gateWetLeft.assign(length, 0.0f);
    gateWetRight.assign(length, 0.0f);
    peakDecay = std::exp(-1.0f / (0.01f * sampleRate));
    attackCoeff = smoothingCoefficient(0.001f, sampleRate);
    releaseCoeff = smoothingCoefficient(0.025f, sampleRate);
    prepared = true;
}

void GateState::reset() noexcept
{
    envelope = 0.0f;
    holdCount = 0.0f;
    gateGain = 0.0f;
}

void GateState::process(float* left, float* right, int numSamples, ReverbUnit& plate,
                        const GateSettings& settings) noexcept
{
    if (!prepared)
        return;

    const float hold = std::clamp(settings.decaySeconds * 0.12f, 0.08f, 1.0f) * sampleRate;
    const float wetGain = settings.mix * 1.6f;
    const int chunk = static_cast<int>(gateWetLeft.size());

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min(chunk, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;
        std::copy_n(l, count, gateWetLeft.begin());
        std::copy_n(r, count, gateWetRight.begin());
        plate.process(gateWetLeft.data(), gateWetRight.data(), count, settings.plate);

        for (int j = 0; j < count; ++j)
        {
            envelope = std::max(envelope * peakDecay, std::max(std::abs(l[j]), std::abs(r[j])));
            float open = 0.0f;
            if (envelope > 0.03f)
            {
                holdCount = hold;
                open = 1.0f;
            }
            else if (holdCount > 0.0f)
            {
                holdCount -= 1.0f;
                open = holdCount > 0.0f ? 1.0f : 0.0f;
            }
            gateGain += (open - gateGain) * (open > gateGain ? attackCoeff : releaseCoeff);

            const auto n = static_cast<std::size_t>(j);
            l[j] += gateGain * gateWetLeft[n] * wetGain;
            r[j] += gateGain * gateWetRight[n] * wetGain;
        }
    }
}

} // namespace velmora
