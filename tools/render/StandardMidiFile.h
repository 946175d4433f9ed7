#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora
{

// The channel messages and the tempo map of a Standard MIDI File, read from
// its bytes the way the file format describes them, without the framework.
//
// System-exclusive packets (F0 and F7, split or whole) and meta events are
// skipped by their stated lengths; stray system bytes (F1-F6, F8-FE) are
// stepped over with their data and never become events or times. Running
// status carries across meta and system-exclusive events (a tidy file never
// relies on it, several sequencers do). A track without an end-of-track event
// ends with its chunk, and an event cut off by the end of its chunk or of the
// file is dropped.
class StandardMidiFile
{
public:
    struct Event
    {
        std::int64_t tick = 0;
        int track = 0;
        std::uint8_t bytes[3] = {};
        int size = 0; // 2 or 3
    };

    struct Tempo
    {
        std::int64_t tick = 0;
        int microsecondsPerQuarter = 500000;
    };

    // The file, or nothing and a one-line reason (without the file's name).
    static std::optional<StandardMidiFile> read(const std::uint8_t* data, std::size_t size, std::string& error);

    int format = 0;
    int numTracks = 0;         // track chunks read
    int ticksPerQuarter = 0;   // 0 for SMPTE time
    double ticksPerSecond = 0; // SMPTE time only: frames per second times ticks per frame

    std::vector<Event> events; // every track's channel messages by tick; at the same tick in track order
    std::vector<Tempo> tempi;  // every track's tempo events, ordered the same way
    std::int64_t lastTick = 0; // the last event of any kind, end of track included

    // Where ticks lie in seconds: the tempo map (defaultBpm before its first
    // change) or the SMPTE rate.
    class Clock
    {
    public:
        Clock(const StandardMidiFile& file, double defaultBpm);
        double secondsAt(std::int64_t tick) const noexcept;

    private:
        struct Segment
        {
            std::int64_t tick = 0;
            double seconds = 0.0;
            double secondsPerTick = 0.0;
        };
        std::vector<Segment> segments; // from tick 0, ticks rising
    };
};

} // namespace velmora
