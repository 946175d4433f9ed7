#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace velmora
{

// Below this level a signal counts as silence for a unit that may stop
// computing: about -200 dB, far below anything heard or any test tolerance.
inline constexpr float kSilenceLevel = 1e-10f;

// Whether a sample that is not a number counts as sound (wakes a sleeping
// unit) or as silence (lets it sleep on).
enum class NanIs
{
    sound,
    silence
};

// How many samples from the start of the pair are silent on both sides.
// Taken eight at a time so that the test runs on whole vectors.
// A sample below level counts as silent: by default the silence level; at
// infinity, every finite sample.
template <NanIs nan = NanIs::sound>
int quietRun(const float* left, const float* right, int numSamples, float level = kSilenceLevel) noexcept
{
    const auto silent = [level](float x) noexcept
    {
        if constexpr (nan == NanIs::sound)
            return std::abs(x) < level;
        else
            return !(std::abs(x) >= level);
    };
    constexpr int kGroup = 8;
    int run = 0;
    for (; run + kGroup <= numSamples; run += kGroup)
    {
        bool quiet = true;
        for (int k = 0; k < kGroup; ++k)
            quiet &= silent(left[run + k]) & silent(right[run + k]);
        if (!quiet)
            break;
    }
    while (run < numSamples && silent(left[run]) && silent(right[run]))
        ++run;
    return run;
}

// Counts how long everything a unit wrote into its lines stayed below the
// silence level; after more samples than its longest line holds, the lines
// hold nothing but near-silence and the unit may go to sleep.
struct SilenceWatch
{
    int quietSamples = 0;

    // One sample: level is the largest magnitude written or heard in it.
    void note(float level) noexcept { quietSamples = level < kSilenceLevel ? std::min(quietSamples + 1, 1 << 30) : 0; }

    // A whole run of samples whose largest magnitude is level.
    void noteBlock(float level, int samples) noexcept
    {
        quietSamples = level < kSilenceLevel ? std::min(quietSamples, 1 << 30) + samples : 0;
    }

    bool quietFor(int samples) const noexcept { return quietSamples >= samples; }
};

// Clears a sleeping unit's lines a slice per block, never all at once: the
// slices left over when it wakes hold only near-silence, which it may read.
template <std::size_t MaxSpans> struct LineClearer
{
    struct Span
    {
        float* data = nullptr;
        std::size_t size = 0;
    };

    std::array<Span, MaxSpans> spans{};
    std::size_t spanCount = 0;
    std::size_t span = 0;   // the span being cleared
    std::size_t offset = 0; // how far into it
    bool running = false;

    void clearSpans() noexcept
    {
        spanCount = 0;
        running = false;
    }

    void add(float* data, std::size_t size) noexcept
    {
        if (spanCount < MaxSpans && data != nullptr && size > 0)
            spans[spanCount++] = {data, size};
    }

    void start() noexcept
    {
        span = 0;
        offset = 0;
        running = spanCount > 0;
    }

    void stop() noexcept { running = false; }

    // Zeros up to budget more floats.
    void clearSome(std::size_t budget) noexcept
    {
        while (running && budget > 0)
        {
            const Span& s = spans[span];
            const std::size_t count = std::min(budget, s.size - offset);
            std::fill_n(s.data + offset, count, 0.0f);
            budget -= count;
            offset += count;
            if (offset == s.size)
            {
                offset = 0;
                if (++span == spanCount)
                    running = false;
            }
        }
    }
};

// Floats a sleeping unit clears per block: 16 kB, a few microseconds.
inline constexpr std::size_t kClearPerBlock = 4096;

} // namespace velmora
