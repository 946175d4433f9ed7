#pragma once

#include "MidiScore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora
{

// Plays a score through a processor block by block, the way a host bounces a
// track: the MIDI at its samples, the tempo on the play head, a block cut
// where the tempo changes.
class OfflineRenderer
{
public:
    // Takes each rendered block (numSamples of both channels); false stops the render.
    using BlockSink = std::function<bool(const juce::AudioBuffer<float>& block, int numSamples)>;
    // Told the seconds rendered so far and the seconds the render will take at most.
    using Progress = std::function<void(double renderedSeconds, double totalSeconds)>;

    // The output counts as silent below -90 dBFS.
    static constexpr float kSilence = 3.1622777e-5f;
    static constexpr double kMaxAutomaticTail = 30.0;

    // The automatic tail stops at maxSeconds from the start.
    OfflineRenderer(juce::AudioProcessor& processorToPlay, const MidiScore& scoreToPlay, int sampleRate, int blockSize,
                    std::optional<double> tailSeconds, double maxSeconds = 1.0e9);

    // Prepares the processor and renders the whole score and its tail. False
    // when the sink stopped it.
    bool run(const BlockSink& sink, const Progress& progress = {});

    std::int64_t numFrames() const noexcept { return frames; }
    double seconds() const noexcept { return double(frames) / rate; }
    float peak() const noexcept { return peakLevel; }
    double rms() const noexcept;

private:
    juce::AudioProcessor& processor;
    const MidiScore& score;
    double rate = 48000.0;
    int block = 512;
    std::optional<double> tail;
    double maxLength = 1.0e9;

    std::int64_t frames = 0;
    float peakLevel = 0.0f;
    double sumOfSquares = 0.0;
};

} // namespace velmora
