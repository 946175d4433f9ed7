#include "Output.h"

#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora
{
namespace
{

// Whether every sample is +0.0 to the bit (-0.0 comes out of the clip as -0.0).
bool allZero(const float* samples, int numSamples) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, samples + i, sizeof word);
        bits |= word;
    }
    return bits == 0;
}

} // namespace

void Output::prepare(double, int) noexcept {}

void Output::reset() noexcept
{
    peakLevel = 0.0f;
}

float Output::processSilence(float* left, float* right, int numSamples, const OutputSettings& settings) noexcept
{
    // Silence in: every sample comes out the same, zero at any finite gain
    // (a fill the library does with its widest stores).
    const float out = softClip(settings.gain * 0.0f);
    if (out == 0.0f && !std::signbit(out))
    {
        std::fill_n(left, numSamples, 0.0f);
        std::fill_n(right, numSamples, 0.0f);
    }
    else
    {
        std::fill_n(left, numSamples, out);
        std::fill_n(right, numSamples, out);
    }
    const float blockPeak = numSamples > 0 ? std::abs(out) : 0.0f;
    peakLevel = std::max(peakLevel * 0.9f, blockPeak);
    return peakLevel;
}

float Output::process(float* left, float* right, int numSamples, const OutputSettings& settings) noexcept
{
    if (allZero(left, numSamples) && allZero(right, numSamples))
        return processSilence(left, right, numSamples, settings); // as from a sleeping engine

    const float gain = settings.gain;
    float blockPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = softClip(gain * left[i]);
        right[i] = softClip(gain * right[i]);
        blockPeak = std::max(blockPeak, std::max(std::abs(left[i]), std::abs(right[i])));
    }
    peakLevel = std::max(peakLevel * 0.9f, blockPeak);
    return peakLevel;
}

} // namespace velmora
