#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora
{

// One short MIDI message at a sample position of a block.
struct MidiEvent
{
    int sample = 0;
    int size = 0;
    std::array<std::uint8_t, 3> bytes{};
};

// The timed MIDI of one block, in time order, kept inside its owner so that
// nothing is ever allocated for it. Messages longer than three bytes (system
// exclusive) carry nothing the engine reads and are not taken.
class MidiEventList
{
public:
    static constexpr std::size_t kCapacity = 512;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    bool full() const noexcept { return count == kCapacity; }
    void clear() noexcept { count = 0; }

    const MidiEvent* begin() const noexcept { return events.data(); }
    const MidiEvent* end() const noexcept { return events.data() + count; }
    const MidiEvent& operator[](std::size_t index) const noexcept { return events[index]; }

    // Appends a message at sample; refused (false) when the list is full or
    // the message is empty or longer than three bytes. A sample before the
    // previous event's is moved up to it, so that the list stays in order.
    bool add(int sample, const std::uint8_t* data, int numBytes) noexcept
    {
        if (count == kCapacity || data == nullptr || numBytes < 1 || numBytes > 3)
            return false;
        MidiEvent& event = events[count];
        event.sample = count > 0 && sample < events[count - 1].sample ? events[count - 1].sample : sample;
        event.size = numBytes;
        event.bytes = {};
        for (int i = 0; i < numBytes; ++i)
            event.bytes[static_cast<std::size_t>(i)] = data[i];
        ++count;
        return true;
    }

private:
    std::array<MidiEvent, kCapacity> events{};
    std::size_t count = 0;
};

} // namespace velmora
