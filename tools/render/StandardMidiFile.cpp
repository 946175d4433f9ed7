#include "StandardMidiFile.h"

#include <algorithm>
#include <cstring>

namespace velmora
{
namespace
{

std::uint32_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

enum class Read
{
    ok,
    cutOff, // the chunk ended inside it
    bad,
};

// A variable-length quantity: at most four bytes of seven bits each.
Read readVariableLength(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (p == end)
            return Read::cutOff;
        const std::uint8_t byte = *p++;
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0)
            return Read::ok;
    }
    return Read::bad;
}

int channelDataBytes(std::uint8_t status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Data bytes of a system common message; none for real-time bytes.
int systemDataBytes(std::uint8_t status)
{
    switch (status)
    {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

class TrackReader
{
public:
    TrackReader(StandardMidiFile& fileToFill, int trackIndex, std::size_t chunkOffset)
        : file(fileToFill),
          track(trackIndex),
          offset(chunkOffset)
    {
    }

    // False and a reason when the track breaks the file format's rules.
    bool read(const std::uint8_t* begin, const std::uint8_t* end, std::string& error)
    {
        const std::uint8_t* p = begin;
        std::int64_t tick = 0;
        std::uint8_t running = 0;
        const auto fail = [&](const std::string& what)
        {
            error = "is not a readable MIDI file: track " + std::to_string(track + 1) + " has " + what + " at byte " +
                    std::to_string(offset + std::size_t(p - begin));
            return false;
        };

        while (p < end)
        {
            std::uint32_t delta = 0;
            const Read timeRead = readVariableLength(p, end, delta);
            if (timeRead == Read::bad)
                return fail("a delta time longer than four bytes");
            if (timeRead == Read::cutOff || p == end)
                return true;
            tick += delta;

            std::uint8_t status = *p;
            if (status < 0x80)
            {
                if (running == 0)
                    return fail("a data byte with no status before it");
                status = running;
            }
            else
                ++p;

            if (status < 0xF0)
            {
                running = status;
                const int count = channelDataBytes(status);
                if (end - p < count)
                    return true;
                StandardMidiFile::Event event;
                event.tick = tick;
                event.track = track;
                event.bytes[0] = status;
                for (int i = 0; i < count; ++i)
                {
                    if (p[i] >= 0x80)
                        return fail("a channel message cut short by a status byte");
                    event.bytes[1 + i] = p[i];
                }
                event.size = 1 + count;
                p += count;
                file.events.push_back(event);
                file.lastTick = std::max(file.lastTick, tick);
                continue;
            }

            if (status == 0xF0 || status == 0xF7 || status == 0xFF)
            {
                std::uint8_t type = 0;
                if (status == 0xFF)
                {
                    if (p == end)
                        return true;
                    type = *p++;
                }
                std::uint32_t length = 0;
                const Read lengthRead = readVariableLength(p, end, length);
                if (lengthRead == Read::bad)
                    return fail("a length longer than four bytes");
                if (lengthRead == Read::cutOff || std::size_t(end - p) < length)
                    return true;
                const std::uint8_t* body = p;
                p += length;
                file.lastTick = std::max(file.lastTick, tick);
                if (status == 0xFF && type == 0x2F)
                    return true; // end of track
                if (status == 0xFF && type == 0x51 && length >= 3)
                {
                    const auto microseconds = static_cast<int>(bigEndian(body, 3));
                    if (microseconds > 0)
                        file.tempi.push_back({tick, microseconds});
                }
                continue;
            }

            // System common and real-time bytes have no place in a file: they
            // are stepped over with whatever data bytes follow them.
            for (int i = systemDataBytes(status); i > 0 && p < end && *p < 0x80; --i)
                ++p;
        }
        return true;
    }

private:
    StandardMidiFile& file;
    int track = 0;
    std::size_t offset = 0;
};

} // namespace

std::optional<StandardMidiFile> StandardMidiFile::read(const std::uint8_t* data, std::size_t size, std::string& error)
{
    constexpr std::size_t kChunkHeader = 8;
    if (size < kChunkHeader + 6 || std::memcmp(data, "MThd", 4) != 0 || bigEndian(data + 4, 4) < 6 ||
        bigEndian(data + 4, 4) > size - kChunkHeader)
    {
        error = "is not a Standard MIDI File";
        return std::nullopt;
    }
    StandardMidiFile file;
    file.format = static_cast<int>(bigEndian(data + 8, 2));
    const std::uint32_t division = bigEndian(data + 12, 2);
    if (file.format == 2)
    {
        error = "is a format 2 MIDI file (independent patterns); only formats 0 and 1 are played";
        return std::nullopt;
    }
    if (file.format > 2)
    {
        error = "is not a Standard MIDI File (format " + std::to_string(file.format) + ")";
        return std::nullopt;
    }
    if ((division & 0x8000u) != 0)
    {
        // SMPTE time: minus the frames per second in the high byte, ticks per frame in the low one.
        const int framesPerSecond = 256 - static_cast<int>(division >> 8);
        const int ticksPerFrame = static_cast<int>(division & 0xFFu);
        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) ||
            ticksPerFrame == 0)
        {
            error = "is not a readable MIDI file: its time division gives " + std::to_string(framesPerSecond) +
                    " frames per second and " + std::to_string(ticksPerFrame) + " ticks per frame";
            return std::nullopt;
        }
        file.ticksPerSecond = (framesPerSecond == 29 ? 29.97 : double(framesPerSecond)) * ticksPerFrame;
    }
    else if (division == 0)
    {
        error = "is not a readable MIDI file: its time division is zero ticks per quarter note";
        return std::nullopt;
    }
    else
        file.ticksPerQuarter = static_cast<int>(division);

    // Chunks of other kinds are skipped; a chunk longer than the rest of the
    // file was cut short on its way and is read as far as it goes.
    std::size_t at = kChunkHeader + bigEndian(data + 4, 4);
    while (size - at >= kChunkHeader)
    {
        const std::size_t length = std::min<std::size_t>(bigEndian(data + at + 4, 4), size - at - kChunkHeader);
        const std::uint8_t* body = data + at + kChunkHeader;
        if (std::memcmp(data + at, "MTrk", 4) == 0)
        {
            TrackReader reader(file, file.numTracks, at + kChunkHeader);
            if (!reader.read(body, body + length, error))
                return std::nullopt;
            ++file.numTracks;
        }
        at += kChunkHeader + length;
    }

    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(file.events.begin(), file.events.end(), byTick);
    std::stable_sort(file.tempi.begin(), file.tempi.end(), byTick);
    return file;
}

StandardMidiFile::Clock::Clock(const StandardMidiFile& file, double defaultBpm)
{
    if (file.ticksPerQuarter == 0)
    {
        segments.push_back({0, 0.0, 1.0 / file.ticksPerSecond});
        return;
    }
    const double quarters = 1.0 / file.ticksPerQuarter;
    segments.push_back({0, 0.0, 60.0 / defaultBpm * quarters});
    for (const auto& tempo : file.tempi)
    {
        const double secondsPerTick = tempo.microsecondsPerQuarter * 1.0e-6 * quarters;
        if (tempo.tick == segments.back().tick)
            segments.back().secondsPerTick = secondsPerTick;
        else
            segments.push_back({tempo.tick, secondsAt(tempo.tick), secondsPerTick});
    }
}

double StandardMidiFile::Clock::secondsAt(std::int64_t tick) const noexcept
{
    auto after = std::upper_bound(segments.begin(), segments.end(), tick,
                                  [](std::int64_t t, const Segment& segment) { return t < segment.tick; });
    const auto& segment = after == segments.begin() ? segments.front() : *(after - 1);
    return segment.seconds + double(tick - segment.tick) * segment.secondsPerTick;
}

} // namespace velmora
