#pragma once

#include "dsp/CubicRead.h"
#include "dsp/LinearRead.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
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
        samples = static_cast<int>(buffer.size());
        writeIndex %= size();
    }

    int size() const noexcept { return samples; }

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
    float read(float distance) const noexcept { return readSideBySide<1>({this}, {distance})[0]; }

    // N reads side by side, lane k as lines[k]->read(distances[k]) to the
    // bit: the positions and the interpolation are worked out for every lane
    // together, only the neighbours are loaded line by line.
    template <std::size_t N>
    static std::array<float, N> readSideBySide(const std::array<const DelayLine*, N>& lines,
                                               const std::array<float, N>& distances) noexcept
    {
        std::array<int, N> heads{};
        for (std::size_t k = 0; k < N; ++k)
            heads[k] = lines[k]->writeIndex;
        return readAtHeads(lines, distances, heads);
    }

    // The same, each lane as after ahead[k] (0 or 1) more writes: the caller
    // makes sure that the sample such a write would put is not among those
    // the lane reads.
    template <std::size_t N>
    static std::array<float, N> readSideBySide(const std::array<const DelayLine*, N>& lines,
                                               const std::array<float, N>& distances,
                                               const std::array<int, N>& ahead) noexcept
    {
        std::array<int, N> heads{};
        for (std::size_t k = 0; k < N; ++k)
        {
            const int head = lines[k]->writeIndex + ahead[k];
            heads[k] = head >= lines[k]->size() ? head - lines[k]->size() : head;
        }
        return readAtHeads(lines, distances, heads);
    }

private:
    template <std::size_t N>
    static std::array<float, N> readAtHeads(const std::array<const DelayLine*, N>& lines,
                                            const std::array<float, N>& distances,
                                            const std::array<int, N>& heads) noexcept
    {
        std::array<int, N> sizes{};
        for (std::size_t k = 0; k < N; ++k)
            sizes[k] = lines[k]->size();
        std::array<float, N> fraction{};
        std::array<int, N> index{};
        for (std::size_t k = 0; k < N; ++k)
        {
            // As read(): std::clamp to 1 .. maxDistance(), that is
            // min(max(distance, 1), maxDistance()), as selects that run on
            // every lane; then behind the write index.
            const float furthest = static_cast<float>(sizes[k] - 4);
            const float atLeastOne = selectLane(distances[k] < 1.0f, 1.0f, distances[k]);
            const float distance = selectLane(furthest < atLeastOne, furthest, atLeastOne);
            const float position = static_cast<float>(heads[k]) - distance;
            const float floored = std::floor(position);
            fraction[k] = position - floored;
            // A position behind the head of the buffer is wrapped here once,
            // so that the neighbours are nearly always loaded without wrapping.
            const int i = static_cast<int>(floored);
            index[k] = i + (i < 0 ? sizes[k] : 0);
        }
        // Nearly always every lane's neighbours lie inside its line: then
        // they are loaded without a test per lane.
        int outside = 0;
        for (std::size_t k = 0; k < N; ++k)
            outside |= static_cast<int>(!cubicNeighboursInside(sizes[k], index[k]));
        const bool inside = outside == 0;
        std::array<std::array<float, 4>, N> neighbours;
        for (std::size_t k = 0; k < N; ++k)
        {
            const float* const data = lines[k]->buffer.data();
            if (inside)
            {
                std::memcpy(neighbours[k].data(), data + (index[k] - 1), sizeof(neighbours[k]));
                continue;
            }
            float x[4];
            cubicNeighbours(data, sizes[k], index[k], x);
            neighbours[k] = {x[0], x[1], x[2], x[3]};
        }
        std::array<float, N> out{};
        for (std::size_t k = 0; k < N; ++k)
        {
            const std::array<float, 4>& x = neighbours[k];
            out[k] = catmullRom(x[0], x[1], x[2], x[3], fraction[k]);
        }
        return out;
    }

public:
    // One Schroeder all-pass step with the whole line as its delay: x gives
    // what the line held from size() samples before, less g x, and the line
    // takes x plus g times that.
    float allpass(float x, float g) noexcept
    {
        const float y = allpassStep(buffer[static_cast<std::size_t>(writeIndex)], x, g);
        if (++writeIndex == size())
            writeIndex = 0;
        return y;
    }

    // count such steps in place, no more than the line is long, so that none
    // reads what another of the same call wrote: the steps are then
    // independent and run side by side.
    void allpass(float* x, int count, float g) noexcept
    {
        while (count > 0)
        {
            const int n = std::min(count, size() - writeIndex);
            float* const slots = buffer.data() + writeIndex;
            for (int i = 0; i < n; ++i)
                x[i] = allpassStep(slots[i], x[i], g);
            writeIndex += n;
            if (writeIndex == size())
                writeIndex = 0;
            x += n;
            count -= n;
        }
    }

private:
    static float allpassStep(float& slot, float x, float g) noexcept
    {
        const float y = slot - g * x;
        slot = x + g * y;
        return y;
    }

    int samples = 0; // the buffer's size, kept with it by resize
};

} // namespace velmora
