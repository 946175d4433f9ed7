#pragma once

#include "dsp/DelayLine.h"
#include "dsp/DspMath.h"
#include "dsp/SleepOnSilence.h"

#include <array>
#include <cmath>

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
class Ensemble : public SleepOnSilence<Ensemble, 2>
{
public:
    // Sizes and clears the lines (50 ms plus 4 samples) and the phaser
    // stages; phases and feedback values keep running.
    void prepare(double newSampleRate, int maxBlockSize);
    // Silence and the starting phases.
    void reset() noexcept;

    // One sample in place. Once its input and line have stayed silent for a
    // whole line length it sleeps: the sweeps move on, the dry path is mixed
    // as before and the lines are cleared a little at a time; the first
    // sample above the silence level, or another mode, wakes it. The
    // sleeping sample, what an idle engine asks for most, takes no call.
    void process(float& left, float& right, const EnsembleSettings& settings) noexcept
    {
        if (asleep && prepared && settings.amount > 0.0005f && settings.mode == watchedMode &&
            std::abs(left) < kSilenceLevel && std::abs(right) < kSilenceLevel)
            sleepStep(left, right, settings);
        else
            processSample(left, right, settings);
    }

    // Whether silence in leaves it as it is, asleep or switched off, with
    // silence out.
    bool restsOnSilence(const EnsembleSettings& settings) const noexcept
    {
        return settings.amount <= 0.0005f || !prepared ||
               (asleep && settings.amount > 0.0005f && settings.mode == watchedMode);
    }
    // count samples of silence in, when restsOnSilence(): silence out, the
    // sweeps and the lines move on as they would sample by sample.
    void skipSilence(int count, const EnsembleSettings& settings) noexcept;

    EnsembleMode watchedMode = EnsembleMode::chorus;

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

    // The sweep steps per sample, worked out again only when the rate or the
    // mode changes.
    float stepsRate = -1.0f;
    EnsembleMode stepsMode = EnsembleMode::chorus;
    float ensembleStep = 0.0f;
    float vibratoStep = 0.0f;
    float phaserStep = 0.0f;

private:
    // Samples the sweeps owe from skipped blocks, at the steps they have
    // now: they move on in one go before anything else reads or steps them
    // (or the steps change), and whenever this many are owed, so that a jump
    // never passes more than about a cycle of the slowest sweep at a time.
    int sweepsOwed = 0;
    static constexpr int kMostSweepSamplesOwed = 1 << 16;
    void paySweeps() noexcept;

    friend class SleepOnSilence<Ensemble, 2>;

    void processSample(float& left, float& right, const EnsembleSettings& settings) noexcept;
    void updateSteps(float rateHz, EnsembleMode mode) noexcept
    {
        if (rateHz != stepsRate || mode != stepsMode)
            computeSteps(rateHz, mode);
    }
    void computeSteps(float rateHz, EnsembleMode mode) noexcept;
    void catchUpLines(int samples) noexcept;
    void sleepStep(float& left, float& right, const EnsembleSettings& settings) noexcept;
    void fallingAsleep() noexcept;
    float phaserChain(float input, float frequency, std::array<float, 4>& states, float& feedback,
                      float amount) const noexcept;
};

inline void Ensemble::sleepStep(float& left, float& right, const EnsembleSettings& settings) noexcept
{
    if (sweepsOwed != 0)
        paySweeps();
    const float amount = settings.amount;
    const EnsembleMode mode = settings.mode;
    updateSteps(settings.rateHz, mode);
    ensemblePhase = advancePhase(ensemblePhase, ensembleStep);
    vibratoPhase = advancePhase(vibratoPhase, vibratoStep);

    // Silent lines and states: what is heard is the dry path.
    switch (mode)
    {
    case EnsembleMode::chorus:
    {
        const float dry = 1.0f - 0.35f * amount;
        left = 0.75f * amount * 0.0f + dry * left;
        right = 0.75f * amount * 0.0f + dry * right;
        break;
    }
    case EnsembleMode::dimension:
    {
        const float dry = 1.0f - 0.25f * amount;
        left = 0.6f * amount * 0.0f + dry * left;
        right = 0.6f * amount * 0.0f + dry * right;
        break;
    }
    case EnsembleMode::flanger:
        left = (amount * 0.0f + left) / (1.0f + 0.6f * amount);
        right = (amount * 0.0f + right) / (1.0f + 0.6f * amount);
        break;
    case EnsembleMode::phaser:
        phaserPhase = advancePhase(phaserPhase, phaserStep);
        left = (amount * 0.0f + left) / (1.0f + 0.5f * amount);
        right = (amount * 0.0f + right) / (1.0f + 0.5f * amount);
        break;
    }
    slept(1);
    if (owedSamples() == 256)
        catchUp();
}

} // namespace velmora
