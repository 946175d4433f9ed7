#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace velmora
{

// The coupling capacitor of an analog signal path: a first-order high-pass
// with its zero at DC and its corner at kDcCornerHz, where it costs 0.043 dB
// at 20 Hz and nothing above. It takes the offset that saturation leaves
// when it shapes a wave that is not symmetric about zero.
inline constexpr double kDcCornerHz = 2.0;

// The pole at this sample rate, worked out in double.
inline float dcBlockerPole(double sampleRate) noexcept
{
    return static_cast<float>(std::exp(-2.0 * 3.14159265358979323846 * kDcCornerHz / sampleRate));
}

// One step: y = x - x[n-1] + pole y[n-1].
inline float dcBlockerStep(float x, float lastIn, float lastOut, float pole) noexcept
{
    return x - lastIn + pole * lastOut;
}

// The high-pass on a stereo signal, a sample at a time, for a unit that
// saturates. A tail far too small to hear ends at exactly zero instead of
// running into denormals.
class DcBlocker
{
public:
    void prepare(double sampleRate, int /*maxBlock*/) noexcept
    {
        coefficient = dcBlockerPole(sampleRate);
        reset();
    }

    void reset() noexcept
    {
        lastIn = {};
        lastOut = {};
    }

    void process(float& left, float& right) noexcept
    {
        left = step(0, left);
        right = step(1, right);
    }

    float pole() const noexcept { return coefficient; }

private:
    float step(std::size_t side, float x) noexcept
    {
        float y = dcBlockerStep(x, lastIn[side], lastOut[side], coefficient);
        y = std::abs(y) < 1e-20f ? 0.0f : y;
        lastIn[side] = x;
        lastOut[side] = y;
        return y;
    }

    float coefficient = 0.99973824f; // at 48 kHz until prepared
    std::array<float, 2> lastIn{};
    std::array<float, 2> lastOut{};
};

} // namespace velmora
