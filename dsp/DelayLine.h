#pragma once

#include "dsp/CubicRead.h"
#include "dsp/LinearRead.h"

#include <algorithm>
#include <vector>

namespace velmora
{

// A circular line of floats with its own write index.
struct DelayLine
{
    std::vector<float> buffer;
    int writeIndex = 0;

    // Sizes the line to length samples and fills it with silence; the write
    // index keeps running, wrapped into the new length.
    void resize(int length)
    {
        buffer.assign(static_cast<std::size_t>(std::max(length, 1)), 0.0f);
        writeIndex %= size();
    }

    int size() const noexcept { return static_cast<int>(buffer.size()); }

    // The longest distance a cubic read may reach back.
    float maxDistance() const noexcept { return static_cast<float>(size() - 4); }

    void write(float x) noexcept
    {
        buffer[static_cast<std::size_t>(writeIndex)] = x;
        if (++writeIndex == size())
            writeIndex = 0;
    }

    // Sizes the line, fills it with silence and starts writing at its head.
    void prepare(int length)
    {
        resize(length);
        writeIndex = 0;
    }

    // Silence, the write index kept.
    void clear() noexcept { std::fill(buffer.begin(), buffer.end(), 0.0f); }

    // Silence, and writing starts again at the head.
    void restart() noexcept
    {
        clear();
        writeIndex = 0;
    }

    // Writes x at the write index without moving on: the sample that
    // newestRead reads at distance 0 until advance.
    void put(float x) noexcept { buffer[static_cast<std::size_t>(writeIndex)] = x; }

    void advance() noexcept
    {
        if (++writeIndex == size())
            writeIndex = 0;
    }

    // Moves the write index on by count samples without writing: a line that
    // holds silence, kept in step with one that is written.
    void skip(int count) noexcept
    {
        writeIndex = static_cast<int>((static_cast<long long>(writeIndex) + std::max(count, 0)) % size());
    }

    // Linear read, distance samples behind the sample put last (distance 0).
    float newestRead(float distance) const noexcept { return linearRead(buffer, writeIndex, distance); }

    // Catmull-Rom read, distance samples behind the write index, clamped to
    // 1 .. size - 4.
    float read(float distance) const noexcept
    {
        return cubicRead(buffer, static_cast<float>(writeIndex) - std::clamp(distance, 1.0f, maxDistance()));
    }

    // One Schroeder all-pass step with the whole line as its delay.
    float allpass(float x, float g) noexcept
    {
        float& slot = buffer[static_cast<std::size_t>(writeIndex)];
        const float y = slot - g * x;
        slot = x + g * y;
        if (++writeIndex == size())
            writeIndex = 0;
        return y;
    }
};

} // namespace velmora
