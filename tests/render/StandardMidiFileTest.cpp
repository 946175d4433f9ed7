// The renderer's MIDI file reader on files built byte by byte: the packets,
// stray bytes and shortcuts that real files contain, and the broken ones.
#include "StandardMidiFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace velmora
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> list)
{
    Bytes result;
    for (int b : list)
        result.push_back(static_cast<std::uint8_t>(b));
    return result;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes header(int format, int tracks, int division)
{
    return bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, (division >> 8) & 0xFF, division & 0xFF});
}

Bytes chunk(const char* type, const Bytes& body)
{
    const auto n = body.size();
    return bytes({type[0], type[1], type[2], type[3], int(n >> 24) & 0xFF, int(n >> 16) & 0xFF, int(n >> 8) & 0xFF,
                  int(n) & 0xFF}) +
           body;
}

Bytes track(const Bytes& body)
{
    return chunk("MTrk", body);
}

const Bytes kEnd = bytes({0, 0xFF, 0x2F, 0});

std::optional<StandardMidiFile> read(const Bytes& file, std::string& error)
{
    return StandardMidiFile::read(file.data(), file.size(), error);
}

// (tick, status, first data byte) of every event.
std::vector<std::array<int, 3>> eventsOf(const StandardMidiFile& file)
{
    std::vector<std::array<int, 3>> list;
    for (const auto& e : file.events)
        list.push_back({int(e.tick), e.bytes[0], e.bytes[1]});
    return list;
}

TEST(StandardMidiFile, PacketsStrayBytesAndShortcutsBecomeNoEventsOrTimes)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<std::array<int, 3>> events;
    };
    const Case cases[] = {
        {"a system-exclusive message in two packets around a note (F0 without F7, then F7 continuation)",
         header(0, 1, 480) + track(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64,
                                          0x0A, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x03, 0x43, 0x12,
                                          0xF7, 0x83, 0x4C, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})),
         {{0, 0x90, 60}, {480, 0x80, 60}}},
        {"an escape packet carrying real-time bytes after each note-on, and universal system-exclusive messages",
         header(0, 1, 96) +
             track(bytes({0,  0xF0, 5,  0x7E, 0x7F, 0x09, 0x01, 0xF7, 0, 0x90, 60, 100,  0,    0xF7, 2,    0xF8, 0xFA,
                          96, 0x80, 60, 0,    0,    0x90, 62,   100,  0, 0xF7, 2,  0xF8, 0xFA, 96,   0x80, 62,   0}) +
                   kEnd),
         {{0, 0x90, 60}, {96, 0x80, 60}, {96, 0x90, 62}, {192, 0x80, 62}}},
        {"running status within a track and across a meta event and a system-exclusive message",
         header(0, 1, 96) + track(bytes({0,   0x90, 60, 100, 10, 62,   100, 0,    0xFF, 0x01, 1,
                                         'x', 10,   64, 100, 0,  0xF0, 1,   0xF7, 5,    60,   0}) +
                                  kEnd),
         {{0, 0x90, 60}, {10, 0x90, 62}, {20, 0x90, 64}, {25, 0x90, 60}}},
        {"one data byte for program change and channel pressure, with running status",
         header(0, 1, 96) + track(bytes({0, 0xC3, 5, 1, 6, 0, 0xD3, 40, 1, 41, 0, 0x93, 60, 1}) + kEnd),
         {{0, 0xC3, 5}, {1, 0xC3, 6}, {1, 0xD3, 40}, {2, 0xD3, 41}, {2, 0x93, 60}}},
        {"stray system bytes in a track are stepped over with their data",
         header(0, 1, 96) +
             track(bytes({0, 0x90, 60, 100, 5, 0xF8, 5, 0xF2, 1, 2, 5, 0xF3, 3, 5, 0xFE, 5, 0x80, 60, 0}) + kEnd),
         {{0, 0x90, 60}, {25, 0x80, 60}}},
        {"a track without an end-of-track event, and an event cut off by the end of its chunk",
         header(1, 2, 96) + track(bytes({0, 0x90, 60, 100, 20, 0x80, 60})) + track(bytes({5, 0x91, 61, 100})),
         {{0, 0x90, 60}, {5, 0x91, 61}}},
        {"the rest of a chunk after the end-of-track event is ignored",
         header(0, 1, 96) + track(bytes({0, 0x90, 60, 100}) + kEnd + bytes({0, 0x90, 61, 100})),
         {{0, 0x90, 60}}},
        {"chunks of other kinds are skipped, a file cut inside its last chunk read as far as it goes",
         header(1, 2, 96) + chunk("XFIH", bytes({0x90, 1, 2, 3})) + track(bytes({3, 0x90, 60, 100}) + kEnd) +
             bytes({'M', 'T', 'r', 'k', 0, 0, 1, 0, 7, 0x92, 50, 90, 4}),
         {{3, 0x90, 60}, {7, 0x92, 50}}},
        {"tracks merged by tick, the first track first at the same tick",
         header(1, 2, 96) + track(bytes({10, 0x90, 60, 100, 10, 0x90, 61, 100}) + kEnd) +
             track(bytes({10, 0x91, 70, 100, 5, 0x91, 71, 100}) + kEnd),
         {{10, 0x90, 60}, {10, 0x91, 70}, {15, 0x91, 71}, {20, 0x90, 61}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto file = read(c.file, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(eventsOf(*file), c.events);
    }
}

TEST(StandardMidiFile, TimeComesFromTheTempoMapOrTheSmpteRate)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::int64_t tick;
        double seconds;
    };
    const Case cases[] = {
        {"no tempo: the default 100 BPM", header(0, 1, 480) + track(kEnd), 960, 1.2},
        {"tempo 60 then 120 at beat 2, in the second track of a format 1 file",
         header(1, 2, 480) + track(kEnd) +
             track(bytes({0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40, 0x87, 0x40, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}) + kEnd),
         4 * 480, 3.0},
        {"SMPTE 25 frames of 40 ticks", header(0, 1, 0xE728) + track(kEnd), 2500, 2.5},
        {"SMPTE 29.97 frames of 4 ticks", header(0, 1, 0xE304) + track(kEnd), 4 * 2997, 100.0},
        {"SMPTE 30 frames of 80 ticks ignores tempo events",
         header(0, 1, 0xE250) + track(bytes({0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40}) + kEnd), 2400, 1.0},
        {"a tempo of zero is no tempo", header(0, 1, 480) + track(bytes({0, 0xFF, 0x51, 3, 0, 0, 0}) + kEnd), 480, 0.6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto file = read(c.file, error);
        ASSERT_TRUE(file) << error;
        EXPECT_NEAR(StandardMidiFile::Clock(*file, 100.0).secondsAt(c.tick), c.seconds, 1e-9);
    }
}

TEST(StandardMidiFile, BrokenFilesAreRefusedWithTheirReason)
{
    struct Case
    {
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "is not a Standard MIDI File"},
        {bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}), "is not a Standard MIDI File"},
        {bytes({'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}), "is not a Standard MIDI File"},
        {bytes({'M', 'T', 'h', 'd', 0, 0, 0, 200, 0, 0, 0, 1, 0, 96}), "is not a Standard MIDI File"},
        {header(2, 1, 96) + track(kEnd), "is a format 2 MIDI file"},
        {header(7, 1, 96) + track(kEnd), "(format 7)"},
        {header(0, 1, 0) + track(kEnd), "zero ticks per quarter note"},
        {header(0, 1, 0xE700) + track(kEnd), "25 frames per second and 0 ticks per frame"},
        {header(0, 1, 0x8004) + track(kEnd), "128 frames per second"},
        {header(0, 1, 96) + track(bytes({0, 60, 100}) + kEnd), "track 1 has a data byte with no status before it"},
        {header(0, 1, 96) + track(bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})),
         "a delta time longer than four bytes"},
        {header(0, 1, 96) + track(bytes({0, 0xF0, 0x81, 0x81, 0x81, 0x81, 0x01})), "a length longer than four bytes"},
        {header(1, 2, 96) + track(kEnd) + track(bytes({0, 0x90, 60, 0x80, 60})),
         "track 2 has a channel message cut short by a status byte"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(read(c.file, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
} // namespace velmora
