#pragma once

#include "dsp/DelayLine.h"

#include <array>

namespace velmora
{

enum class EnsembleMode : int
{
    chorus = 0,
    dimension = 1,
    flanger = 2,
    phaser = 3
};

struct EnsembleSettings
{
    float amount = 0.0f; // the smoothed Amount; 0.0005 or less passes the pair and nothing moves
    EnsembleMode mode = EnsembleMode::chorus;
    float rateHz = 0.6f;
};

// The modulation effect on the dry voice sum, one sample at a time: a wide
// chorus, a subtle dimension, a jet flanger or a four-stage phaser. Chorus,
// dimension and flanger share one pair of short modulated lines; the phaser
// has its own all-pass chains.
class EnsembleState
{
public:
    // Sizes and clears the lines (50 ms plus 4 samples) and the phaser
    // stages; phases and feedback values keep running.
    void prepare(double newSampleRate, int maxBlockSize);
    // Silence and the starting phases.
    void reset() noexcept;

    // One sample in place.
    void process(float& left, float& right, const EnsembleSettings& settings) noexcept;

    bool prepared = false;
    float sampleRate = 48000.0f;
    DelayLine lineLeft;
    DelayLine lineRight;
    float ensemblePhase = 0.0f;
    float vibratoPhase = 0.3f;
    float flangerFeedbackLeft = 0.0f;
    float flangerFeedbackRight = 0.0f;
    std::array<float, 4> phaserStateLeft{};
    std::array<float, 4> phaserStateRight{};
    float phaserPhase = 0.0f;
    float phaserFeedbackLeft = 0.0f;
    float phaserFeedbackRight = 0.0f;

private:
    float phaserChain(float input, float frequency, std::array<float, 4>& states, float& feedback,
                      float amount) const noexcept;
};

} // namespace velmora
