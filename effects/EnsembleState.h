#pragma once

#include <array>
#include <vector>

namespace velmora
{

enum EnsembleMode : int
{
    ensembleChorus = 0,
    ensembleDimension = 1,
    ensembleFlanger = 2,
    ensemblePhaser = 3
};

// The modulation effect on the dry voice sum, one sample at a time: a wide
// chorus, a subtle dimension, a jet flanger or a four-stage phaser. Chorus,
// dimension and flanger share one pair of short modulated lines; the phaser
// has its own all-pass chains.
struct EnsembleState
{
    std::vector<float> bufferLeft; // 50 ms plus 4 samples, sized in prepare
    std::vector<float> bufferRight;
    int writePos = 0;
    float ensemblePhase = 0.0f;
    float vibratoPhase = 0.3f;
    float flangerFeedbackLeft = 0.0f;
    float flangerFeedbackRight = 0.0f;
    std::array<float, 4> phaserStateLeft{};
    std::array<float, 4> phaserStateRight{};
    float phaserPhase = 0.0f;
    float phaserFeedbackLeft = 0.0f;
    float phaserFeedbackRight = 0.0f;

    // Sizes and clears the lines and the phaser stages; phases and feedback
    // values keep running.
    void prepare(float sampleRate);

    // One sample in place. amount is the smoothed Amount; at 0.0005 or less the
    // pair passes untouched and nothing moves.
    void process(float& left, float& right, float amount, int mode, float rateHz, float sampleRate) noexcept;

private:
    float phaserChain(float input, float frequency, std::array<float, 4>& states, float& feedback, float amount,
                      float sampleRate) const noexcept;
};

} // namespace velmora
