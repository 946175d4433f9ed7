#include "OfflineRenderer.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
namespace
{

// The transport of an offline bounce: always playing, at the score's tempo.
class ScorePlayHead : public juce::AudioPlayHead
{
public:
    ScorePlayHead(const MidiScore& scoreToFollow, double sampleRate)
        : score(scoreToFollow),
          rate(sampleRate)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(position);
        info.setTimeInSeconds(double(position) / rate);
        info.setBpm(score.tempoAt(position));
        return info;
    }

    std::int64_t position = 0;

private:
    const MidiScore& score;
    double rate = 48000.0;
};

} // namespace

OfflineRenderer::OfflineRenderer(juce::AudioProcessor& processorToPlay, const MidiScore& scoreToPlay, int sampleRate,
                                 int blockSize, std::optional<double> tailSeconds, double maxSeconds)
    : processor(processorToPlay),
      score(scoreToPlay),
      rate(sampleRate),
      block(blockSize),
      tail(tailSeconds),
      maxLength(maxSeconds)
{
}

double OfflineRenderer::rms() const noexcept
{
    return frames > 0 ? std::sqrt(sumOfSquares / (2.0 * double(frames))) : 0.0;
}

bool OfflineRenderer::run(const BlockSink& sink, const Progress& progress)
{
    ScorePlayHead playHead(score, rate);
    processor.setPlayHead(&playHead);
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);

    const std::int64_t end = score.endSample;
    const std::int64_t automaticLimit =
        std::min<std::int64_t>(end + std::llround(kMaxAutomaticTail * rate), std::llround(maxLength * rate));
    const std::int64_t limit = tail ? end + std::llround(*tail * rate) : std::max(end, automaticLimit);
    const auto oneSecond = static_cast<std::int64_t>(rate);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::size_t nextEvent = 0;
    std::int64_t position = 0;
    std::int64_t quietFrom = 0; // after the last sample at or above the silence level
    bool completed = true;

    while (position < limit)
    {
        if (!tail && position >= end && position - std::max(quietFrom, end) >= oneSecond)
            break;

        std::int64_t blockEnd = std::min(position + block, limit);
        if (const auto change = score.nextTempoChange(position); change && *change < blockEnd)
            blockEnd = *change;
        const int numSamples = static_cast<int>(blockEnd - position);

        midi.clear();
        for (; nextEvent < score.events.size() && score.events[nextEvent].sample < blockEnd; ++nextEvent)
            midi.addEvent(score.events[nextEvent].message, static_cast<int>(score.events[nextEvent].sample - position));

        playHead.position = position;
        buffer.setSize(2, numSamples, false, false, true);
        processor.processBlock(buffer, midi);

        for (int i = 0; i < numSamples; ++i)
        {
            const float left = buffer.getSample(0, i);
            const float right = buffer.getSample(1, i);
            const float loudest = std::max(std::abs(left), std::abs(right));
            peakLevel = std::max(peakLevel, loudest);
            sumOfSquares += double(left) * double(left) + double(right) * double(right);
            if (loudest >= kSilence)
                quietFrom = position + i + 1;
        }
        frames += numSamples;
        position = blockEnd;

        if (!sink(buffer, numSamples))
        {
            completed = false;
            break;
        }
        if (progress)
            progress(double(position) / rate, double(limit) / rate);
    }

    processor.releaseResources();
    processor.setPlayHead(nullptr);
    return completed;
}

} // namespace velmora
