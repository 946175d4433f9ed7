#include "MidiScore.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

bool isChannelMessage(const juce::MidiMessage& message)
{
    const int status = message.getRawDataSize() > 0 ? message.getRawData()[0] : 0;
    return status >= 0x80 && status < 0xF0;
}

// Where a tick lies in seconds under a tempo map of (tick, seconds per quarter).
class TickClock
{
public:
    TickClock(short timeFormat, std::vector<std::pair<double, double>> tempoMap, double defaultBpm)
    {
        if (timeFormat < 0)
        {
            // SMPTE: frames per second in the high byte (negative), ticks per frame in the low byte.
            const int framesPerSecond = -(timeFormat >> 8);
            const int ticksPerFrame = timeFormat & 0xFF;
            secondsPerTick = 1.0 / ((framesPerSecond == 29 ? 29.97 : framesPerSecond) * std::max(1, ticksPerFrame));
            return;
        }
        ticksPerQuarter = std::max(1, int(timeFormat));
        segments.push_back({0.0, 0.0, 60.0 / defaultBpm});
        for (const auto& [tick, secondsPerQuarter] : tempoMap)
        {
            const double start = secondsAt(tick);
            if (tick <= segments.back().tick)
                segments.back() = {segments.back().tick, segments.back().seconds, secondsPerQuarter};
            else
                segments.push_back({tick, start, secondsPerQuarter});
        }
    }

    double secondsAt(double tick) const
    {
        if (secondsPerTick > 0.0)
            return tick * secondsPerTick;
        auto segment = segments.begin();
        for (auto next = segment; next != segments.end() && next->tick <= tick; ++next)
            segment = next;
        return segment->seconds + (tick - segment->tick) * segment->secondsPerQuarter / ticksPerQuarter;
    }

private:
    struct Segment
    {
        double tick = 0.0;
        double seconds = 0.0;
        double secondsPerQuarter = 0.5;
    };
    std::vector<Segment> segments;
    double ticksPerQuarter = 960.0;
    double secondsPerTick = 0.0; // set for SMPTE time
};

std::int64_t toSample(double seconds, double sampleRate)
{
    return std::max<std::int64_t>(0, std::llround(seconds * sampleRate));
}

// Notes and pedals still down once every message has been played.
bool leavesNotesHanging(const std::vector<MidiScore::Event>& events)
{
    std::vector<int> down(16 * 128, 0);
    std::vector<bool> pedal(16, false);
    for (const auto& event : events)
    {
        const auto& m = event.message;
        const int channel = m.getChannel() - 1;
        if (m.isNoteOn())
            ++down[std::size_t(channel * 128 + m.getNoteNumber())];
        else if (m.isNoteOff())
            down[std::size_t(channel * 128 + m.getNoteNumber())] =
                std::max(0, down[std::size_t(channel * 128 + m.getNoteNumber())] - 1);
        else if (m.isSustainPedalOn() || m.isSustainPedalOff())
            pedal[std::size_t(channel)] = m.isSustainPedalOn();
        else if (m.isAllNotesOff() || m.isAllSoundOff())
        {
            std::fill(down.begin(), down.end(), 0);
            std::fill(pedal.begin(), pedal.end(), false);
        }
    }
    return std::any_of(down.begin(), down.end(), [](int n) { return n > 0; }) ||
           std::any_of(pedal.begin(), pedal.end(), [](bool on) { return on; });
}

} // namespace

std::optional<MidiScore> MidiScore::fromFile(const juce::File& file, double sampleRate, double defaultBpm,
                                             std::string& error)
{
    const std::string path = file.getFullPathName().toStdString();
    if (file.isDirectory())
    {
        error = path + " is a folder, not a MIDI file";
        return std::nullopt;
    }
    if (!file.existsAsFile())
    {
        error = "MIDI file " + path + " does not exist";
        return std::nullopt;
    }
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
    {
        error = "cannot read MIDI file " + path + ": " + stream.getStatus().getErrorMessage().toStdString();
        return std::nullopt;
    }
    juce::MidiFile midi;
    int fileType = 0;
    if (!midi.readFrom(stream, false, &fileType) || midi.getTimeFormat() == 0)
    {
        error = path + " is not a Standard MIDI File";
        return std::nullopt;
    }
    if (fileType == 2)
    {
        error = path + " is a format 2 MIDI file (independent patterns); only formats 0 and 1 are played";
        return std::nullopt;
    }

    std::vector<std::pair<double, double>> tempoMap;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t))
            if (holder->message.isTempoMetaEvent())
                tempoMap.emplace_back(holder->message.getTimeStamp(), holder->message.getTempoSecondsPerQuarterNote());
    std::stable_sort(tempoMap.begin(), tempoMap.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const TickClock clock(midi.getTimeFormat(), tempoMap, defaultBpm);

    MidiScore score;
    score.tempi.push_back({0, defaultBpm});
    for (const auto& [tick, secondsPerQuarter] : tempoMap)
    {
        const TempoChange change{toSample(clock.secondsAt(tick), sampleRate), 60.0 / secondsPerQuarter};
        if (change.sample == score.tempi.back().sample)
            score.tempi.back().bpm = change.bpm;
        else
            score.tempi.push_back(change);
    }

    // Tracks one after another, then a stable sort: at the same sample, the
    // first track's messages come first and each track keeps its own order.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t))
            if (isChannelMessage(holder->message))
            {
                auto message = holder->message;
                const auto sample = toSample(clock.secondsAt(message.getTimeStamp()), sampleRate);
                message.setTimeStamp(double(sample));
                score.events.push_back({sample, message});
            }
    std::stable_sort(score.events.begin(), score.events.end(),
                     [](const Event& a, const Event& b) { return a.sample < b.sample; });

    if (std::none_of(score.events.begin(), score.events.end(), [](const Event& e) { return e.message.isNoteOn(); }))
    {
        error = path + " has no notes";
        return std::nullopt;
    }
    score.endSample = score.events.back().sample;
    score.notesHangAtEnd = leavesNotesHanging(score.events);
    return score;
}

MidiScore MidiScore::demoPhrase(double sampleRate, double bpm)
{
    static constexpr int kChords[4][4] = {{57, 60, 64, 45}, {53, 57, 60, 41}, {48, 52, 55, 36}, {55, 59, 62, 43}};
    const double samplesPerBeat = sampleRate * 60.0 / bpm;
    const auto at = [samplesPerBeat](double beat)
    { return static_cast<std::int64_t>(std::llround(beat * samplesPerBeat)); };

    MidiScore score;
    score.tempi.push_back({0, bpm});
    for (int c = 0; c < 4; ++c)
    {
        for (int note : kChords[c])
            score.events.push_back({at(2.0 * c), juce::MidiMessage::noteOn(1, note, juce::uint8(100))});
        for (int note : kChords[c])
            score.events.push_back({at(2.0 * c + 1.9), juce::MidiMessage::noteOff(1, note)});
    }
    std::stable_sort(score.events.begin(), score.events.end(),
                     [](const Event& a, const Event& b) { return a.sample < b.sample; });
    score.endSample = score.events.back().sample;
    return score;
}

double MidiScore::tempoAt(std::int64_t sample) const noexcept
{
    double bpm = tempi.empty() ? 120.0 : tempi.front().bpm;
    for (const auto& change : tempi)
        if (change.sample <= sample)
            bpm = change.bpm;
    return bpm;
}

std::optional<std::int64_t> MidiScore::nextTempoChange(std::int64_t sample) const noexcept
{
    for (const auto& change : tempi)
        if (change.sample > sample)
            return change.sample;
    return std::nullopt;
}

} // namespace velmora
