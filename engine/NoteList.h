#pragma once

#include <array>
#include <cstddef>

namespace velmora
{

// A list of note numbers with a fixed capacity, kept inside its owner so that
// nothing is ever allocated for it. Appending to a full list does nothing.
template <std::size_t Capacity> class NoteList
{
public:
    static constexpr std::size_t capacity() noexcept { return Capacity; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    bool full() const noexcept { return count == Capacity; }
    void clear() noexcept { count = 0; }

    int operator[](std::size_t index) const noexcept { return notes[index]; }
    int back() const noexcept { return notes[count - 1]; }
    const int* begin() const noexcept { return notes.data(); }
    const int* end() const noexcept { return notes.data() + count; }
    int* begin() noexcept { return notes.data(); }
    int* end() noexcept { return notes.data() + count; }

    bool contains(int note) const noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            if (notes[i] == note)
                return true;
        return false;
    }

    bool pushBack(int note) noexcept
    {
        if (count == Capacity)
            return false;
        notes[count++] = note;
        return true;
    }

    // Removes every entry equal to note, keeping the order of the rest.
    void remove(int note) noexcept
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (notes[i] != note)
                notes[kept++] = notes[i];
        count = kept;
    }

private:
    std::array<int, Capacity> notes{};
    std::size_t count = 0;
};

} // namespace velmora
