#pragma once

#include "SpringReverb.h"
#include "dsp/DelayLine.h"
#include "dsp/SilenceWatch.h"

#include <array>
#include <vector>

namespace velmora
{

enum class ReverbType : int
{
    spring = 0,
    plate = 1,
    hall = 2,
    shimmer = 3,
    gated = 4 // the engine runs a plate through GateState
};

// What the reverb is asked to do for one render call.
struct ReverbParams
{
    ReverbType type = ReverbType::plate;
    float decay = 2.2f; // T60 in seconds
    float predelayMs = 20.0f;
    float tone = 0.5f;
    float modDepth = 0.35f;
    float lowCutHz = 110.0f;
    float width = 1.2f;
    float mix = 0.0f;
    float gainDb = 0.0f;
    bool enabled = false;
};

// The stereo reverb over a finished block: a spring model, or an eight-line
// feedback delay network for PLATE, HALL and SHIMMER. Both share the input
// stage (pre-delay, low cut) and the output mix, and each keeps its own tail
// while the other is chosen.
class ReverbUnit
{
public:
    ReverbUnit() noexcept;

    // Sizes every line and the scratch buffers, clears the tails and makes
    // the next call jump its smoothed controls to their targets.
    void prepare(double newSampleRate, int maxBlockSize);
    // Silence and the starting phases.
    void reset() noexcept;

    // The block in place; long blocks are taken in chunks of the scratch length.
    // Once the input and the lines of the chosen type have stayed silent for
    // longer than its longest line it sleeps: the smoothed controls and the
    // line modulation move on, the dry path is mixed as before, the lines are
    // cleared a slice per block; the first sample above the silence level, or
    // another type, wakes it.
    void process(float* left, float* right, int numSamples, const ReverbParams& params) noexcept;

    // Gain of one pass through a tank line of lineMs for a 60 dB decay over t60Seconds.
    static float lineGain(float lineMs, float t60Seconds) noexcept;

    int scratchLength() const noexcept { return static_cast<int>(scratchLeft.size()); }

    bool prepared = false;
    float sampleRate = 48000.0f;
    DelayLine predelayLeft;
    DelayLine predelayRight;
    std::array<DelayLine, 8> tankLines{};
    std::array<DelayLine, 4> diffusersLeft{};
    std::array<DelayLine, 4> diffusersRight{};
    std::array<float, 8> tankDamping{};
    std::array<float, 4> lowCutStates{}; // left 1, right 1, left 2, right 2
    std::array<float, 8> tankPhases{};
    std::array<float, 8> tankPhaseSteps{}; // each line's modulation phase step per sample
    float springPhaseStep = 0.0f;
    float shimmerPhaseStep = 0.0f;
    std::vector<float> shimmerBuffer; // a power of two long
    int shimmerWrite = 0;
    float shimmerPhase = 0.0f;
    float shimmerFeedback = 0.0f;
    float shimmerLow = 0.0f;
    SpringReverb spring;
    std::vector<float> scratchLeft;
    std::vector<float> scratchRight;
    std::vector<float> springInLeft;
    std::vector<float> springInRight;
    bool snapPending = true;
    float inputSmoothed = 0.0f;
    float gainSmoothed = 0.0f;
    float mixSmoothed = 0.0f;
    float widthSmoothed = 0.0f;
    float enabledSmoothed = 0.0f;
    float predelaySmoothed = 0.0f;
    bool sleepAllowed = true; // false keeps it computing silence, as a reference
    bool asleep = false;
    ReverbType asleepType = ReverbType::plate;
    ReverbType watchedType = ReverbType::plate;
    SilenceWatch silence;
    LineClearer<24> clearer;
    int sleptSamples = 0; // samples the sleeping type's lines owe their write indices

private:
    // Targets and coefficients, worked out once per call.
    struct CallValues
    {
        ReverbType type = ReverbType::plate;
        float t60 = 2.2f;
        float tone = 0.5f;
        float gain = 1.0f;
        float mix = 0.0f;
        float width = 1.0f;
        float enabled = 0.0f;
        float predelay = 1.0f;
        float a20 = 0.0f;
        float a100 = 0.0f;
        float aTone = 0.0f;
        float aLow = 0.0f;
        float a250 = 0.0f;
        float modDepth = 0.0f;
        float diffusion = 0.55f;
        std::array<float, 8> lengths{};
        std::array<float, 8> gains{};
    };

    CallValues makeCallValues(const ReverbParams& params) const noexcept;
    void processChunk(float* left, float* right, int numSamples, const CallValues& v) noexcept;
    void inputStage(float inLeft, float inRight, float& outLeft, float& outRight, const CallValues& v) noexcept;
    void outputMix(float wetLeft, float wetRight, float& left, float& right, const CallValues& v) noexcept;
    void runTank(float& left, float& right, const CallValues& v, float& level) noexcept;
    void processSpring(float* left, float* right, int numSamples, const CallValues& v) noexcept;
    // One sleeping sample: everything that moves on with silent lines.
    void sleepStep(float& left, float& right, const CallValues& v) noexcept;
    // A run of silent samples asleep: once the smoothed controls have come to
    // rest, the phases jump over the run and the dry path is one product.
    void sleepRun(float* left, float* right, int numSamples, const CallValues& v) noexcept;
    int longestLine(ReverbType type) const noexcept;
    void fallAsleep(ReverbType type) noexcept;
    void wake() noexcept;
    void catchUpLines(ReverbType type) noexcept;
    float shimmerGrain(float x, float window) const noexcept;
};

} // namespace velmora
