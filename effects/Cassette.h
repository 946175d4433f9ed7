#pragma once

#include "dsp/DcBlocker.h"
#include "dsp/DelayLine.h"
#include "dsp/SleepOnSilence.h"

#include <cstdint>

namespace velmora
{

struct CassetteSettings
{
    float tape = 0.0f; // 0..1; 0.001 or less leaves the block untouched
};

// A bounce to cassette over the finished block: a short delay that wanders
// (wow, flutter, drift), tape saturation, a darker top, the coupling that
// takes the offset the saturation leaves on uneven waves, and a little hiss
// that follows the programme.
class Cassette : public SleepOnSilence<Cassette, 2>
{
public:
    // Sizes and clears the tape lines (12 ms plus 4 samples) and the filter
    // and hiss states; the modulation keeps its phases.
    void prepare(double newSampleRate, int maxBlockSize);
    // Silence and the starting phases.
    void reset() noexcept;

    // The block in place. Draws the drift targets and the hiss from the
    // engine's generator. Once its input, line, tone and hiss have stayed
    // silent for a whole line length it sleeps: it gives silence, the wow,
    // flutter and drift move on, and the generator is jumped over the hiss
    // draws, each drift target still drawn at its own place, so everything
    // else drawing from it hears the same sequence. The first sample above
    // the silence level wakes it, heard at once.
    void process(float* left, float* right, int numSamples, const CassetteSettings& settings,
                 std::uint32_t& rngState) noexcept;

    bool prepared = false;
    float sampleRate = 48000.0f;
    DelayLine tapeLeft;
    DelayLine tapeRight;
    int redrawCountdown = 0;
    float wowPhase = 0.0f;
    float flutterPhase = 0.0f;
    float tapeDrift = 0.0f;
    float tapeDriftTarget = 0.0f;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
    float hissEnvelope = 0.0f;

private:
    friend class SleepOnSilence<Cassette, 2>;

    DcBlocker coupling;

    void fallingAsleep() noexcept;
    void catchUpLines(int samples) noexcept;
};

} // namespace velmora
