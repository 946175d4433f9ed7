#pragma once

#include "DspMath.h"

#include <array>
#include <cstddef>

namespace velmora
{

// A one-pole smoother: each step moves the value by a fixed fraction of the
// way to its target (s += (target - s) * coeff). Target and coefficient are
// set once per block; the value carries over.
struct Smoother
{
    float value = 0.0f;
    float target = 0.0f;
    float coeff = 1.0f;

    // Jumps to the target at once.
    void snap() noexcept { value = target; }

    // One step; returns the new value.
    float step() noexcept
    {
        value += (target - value) * coeff;
        return value;
    }

    // One more step would leave the value the same to the bit, and so would
    // every step after as long as the target and the coefficient stay.
    bool settled() const noexcept { return smootherSettled(value, target, coeff); }
};

// A fixed set of smoothers stepped together, named by the index type of the
// unit that owns them.
template <typename Index, std::size_t N> class SmootherSet
{
public:
    Smoother& operator[](Index i) noexcept { return items[static_cast<std::size_t>(i)]; }
    const Smoother& operator[](Index i) const noexcept { return items[static_cast<std::size_t>(i)]; }

    // The value of one smoother.
    float value(Index i) const noexcept { return items[static_cast<std::size_t>(i)].value; }

    // Every target and coefficient; the values stay.
    void aim(Index i, float target, float coeff) noexcept
    {
        Smoother& s = items[static_cast<std::size_t>(i)];
        s.target = target;
        s.coeff = coeff;
    }

    void snapAll() noexcept
    {
        for (Smoother& s : items)
            s.snap();
    }

    void stepAll() noexcept
    {
        for (Smoother& s : items)
            s.step();
    }

    bool allSettled() const noexcept
    {
        for (const Smoother& s : items)
            if (!s.settled())
                return false;
        return true;
    }

    // Every value to zero, as before the first block.
    void clear() noexcept
    {
        for (Smoother& s : items)
            s.value = 0.0f;
    }

private:
    std::array<Smoother, N> items{};
};

} // namespace velmora
