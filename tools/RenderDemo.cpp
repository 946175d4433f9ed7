// Renders a short demo phrase of the synthesizer to a 16-bit stereo WAV file,
// offline and deterministically, straight from the engine.
//   usage: velmora_render_demo OUTPUT.wav [SAMPLE_RATE]
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using velmora::SynthEngine;
namespace param = velmora::param;

struct NoteEvent
{
    double beat;
    int note;
    int velocity; // 0 = note-off
};

void writeLittleEndian(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    const auto frames = static_cast<std::uint32_t>(left.size());
    const std::uint32_t dataBytes = frames * 4;
    out.write("RIFF", 4);
    writeLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    writeLittleEndian(out, 16, 4);
    writeLittleEndian(out, 1, 2); // PCM
    writeLittleEndian(out, 2, 2);
    writeLittleEndian(out, static_cast<std::uint32_t>(rate), 4);
    writeLittleEndian(out, static_cast<std::uint32_t>(rate) * 4, 4);
    writeLittleEndian(out, 4, 2);
    writeLittleEndian(out, 16, 2);
    out.write("data", 4);
    writeLittleEndian(out, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (float sample : {left[i], right[i]})
        {
            const long value = std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
            writeLittleEndian(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(value)), 2);
        }
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: velmora_render_demo OUTPUT.wav [SAMPLE_RATE]\n");
        return 2;
    }
    const int rate = argc > 2 ? std::atoi(argv[2]) : 48000;
    if (rate < 8000 || rate > 384000)
    {
        std::fprintf(stderr, "sample rate out of range: %d\n", rate);
        return 2;
    }

    // A cold minor progression on a wide, detuned pad, then the same chords arpeggiated.
    SynthEngine engine;
    engine.params[param::unison] = 2.0f;
    engine.params[param::spread] = 0.45f;
    engine.params[param::o2wave] = 6.0f;
    engine.params[param::o2shape] = 0.35f;
    engine.params[param::cutoff] = 1400.0f;
    engine.params[param::reso] = 0.35f;
    engine.params[param::fenv] = 0.35f;
    engine.params[param::aa] = 0.02f;
    engine.params[param::ar] = 0.9f;
    engine.params[param::lrate] = 0.3f;
    engine.params[param::lpw] = 0.4f;
    engine.params[param::lfilt] = 0.1f;
    engine.prepare(rate, 256);
    engine.tempoBpm = 96.0f;

    std::vector<NoteEvent> events;
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    const double arpStart = 8.0;
    for (int pass = 0; pass < 2; ++pass) // the pad, then an octave up through the arpeggiator
        for (int c = 0; c < 4; ++c)
            for (int note : chords[c])
            {
                const double start = pass * arpStart + c * 2.0;
                events.push_back({start, note + 12 * pass, 90 + 10 * pass});
                events.push_back({start + 1.9, note + 12 * pass, 0});
            }
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.beat < b.beat; });

    const double samplesPerBeat = rate * 60.0 / double(engine.tempoBpm);
    const auto total = static_cast<std::size_t>((arpStart + 8.0 + 3.0) * samplesPerBeat);
    std::vector<float> left(total), right(total);
    std::size_t done = 0, next = 0;
    while (done < total)
    {
        std::size_t until = total;
        if (next < events.size())
            until = std::min(total, static_cast<std::size_t>(events[next].beat * samplesPerBeat));
        if (until > done)
        {
            engine.render(left.data() + done, right.data() + done, static_cast<int>(until - done));
            done = until;
        }
        for (; next < events.size() && static_cast<std::size_t>(events[next].beat * samplesPerBeat) <= done; ++next)
        {
            if (events[next].beat >= arpStart && engine.params[param::arp] < 0.5f)
            {
                engine.params[param::arp] = 3.0f; // UP-DN
                engine.params[param::arprate] = 3.0f;
                engine.params[param::arpoct] = 1.0f;
            }
            const std::uint8_t message[3] = {static_cast<std::uint8_t>(events[next].velocity > 0 ? 0x90 : 0x80),
                                             static_cast<std::uint8_t>(events[next].note),
                                             static_cast<std::uint8_t>(events[next].velocity)};
            engine.handleMidiEvent(message, 3);
        }
        if (next >= events.size() && done < total)
        {
            engine.render(left.data() + done, right.data() + done, static_cast<int>(total - done));
            done = total;
        }
    }

    float peak = 0.0f;
    for (std::size_t i = 0; i < total; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    if (!writeWav(argv[1], left, right, rate))
    {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s: %.1f s at %d Hz, peak %.3f\n", argv[1], double(total) / rate, rate, double(peak));
    return peak > 0.01f ? 0 : 1;
}
