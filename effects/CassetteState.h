#pragma once

#include <cstdint>
#include <vector>

namespace velmora
{

// A bounce to cassette over the finished block: a short delay that wanders
// (wow, flutter, drift), tape saturation, a darker top and a little hiss that
// follows the programme.
struct CassetteState
{
    std::vector<float> bufferLeft; // 12 ms plus 4 samples, sized in prepare
    std::vector<float> bufferRight;
    int writePos = 0;
    int redrawCountdown = 0;
    float wowPhase = 0.0f;
    float flutterPhase = 0.0f;
    float tapeDrift = 0.0f;
    float tapeDriftTarget = 0.0f;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
    float hissEnvelope = 0.0f;

    // Sizes and clears the tape lines and the filter and hiss states; the
    // modulation keeps its phases.
    void prepare(float sampleRate);

    // The block in place; tape 0.001 or less leaves it untouched. Draws the
    // drift targets and the hiss from the engine's generator.
    void process(float* left, float* right, int numSamples, float tape, float sampleRate,
                 std::uint32_t& rngState) noexcept;
};

} // namespace velmora
