#pragma once

#include "DspMath.h"

#include <cmath>

namespace velmora
{

// Takes the offset out of a signal, as the coupling capacitor after an
// analog voice does: a first-order high-pass with a zero at DC and its corner
// at 2 Hz, where it costs 0.043 dB at 20 Hz and nothing above.
class DcBlocker
{
public:
    static constexpr float kCornerHz = 2.0f;

    void prepare(float sampleRate, int /*maxBlock*/) noexcept
    {
        pole = std::exp(-kTwoPi * kCornerHz / sampleRate);
        reset();
    }

    void reset() noexcept
    {
        lastIn = 0.0f;
        lastOut = 0.0f;
    }

    // One sample. A tail below -300 dB ends at exactly zero, so that silence
    // stays silence.
    float process(float x) noexcept
    {
        const float y = x - lastIn + pole * lastOut;
        lastIn = x;
        lastOut = std::abs(y) < 1e-15f ? 0.0f : y;
        return y;
    }

    float coefficient() const noexcept { return pole; }

private:
    float pole = 0.9997f;
    float lastIn = 0.0f;
    float lastOut = 0.0f;
};

} // namespace velmora
