#include "Spectrum.h"

#include <cmath>

namespace velmora::testing
{

void fft(std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * M_PI / double(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length)
        {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[i + k];
                const auto odd = data[i + k + length / 2] * w;
                data[i + k] = even + odd;
                data[i + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

std::vector<double> windowedMagnitudes(const std::vector<float>& signal, std::size_t size)
{
    std::vector<std::complex<double>> data(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        const double x = 2.0 * M_PI * double(i) / double(size);
        const double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        data[i] = double(signal[i]) * window;
    }
    fft(data);
    std::vector<double> magnitudes(size / 2 + 1);
    for (std::size_t i = 0; i < magnitudes.size(); ++i)
        magnitudes[i] = std::abs(data[i]);
    return magnitudes;
}

double sineAmplitude(const std::vector<float>& signal, double hz, double sampleRate, std::size_t start)
{
    const double samplesPerCycle = sampleRate / hz;
    const auto cycles = std::floor(double(signal.size() - start) / samplesPerCycle);
    const auto count = static_cast<std::size_t>(std::floor(cycles * samplesPerCycle));
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * M_PI * hz * double(i) / sampleRate;
        re += double(signal[start + i]) * std::cos(phase);
        im += double(signal[start + i]) * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / double(count);
}

double zeroCrossingFrequency(const std::vector<float>& signal, double sampleRate)
{
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (std::size_t i = 1; i < signal.size(); ++i)
    {
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
        {
            const double at = double(i - 1) + double(-signal[i - 1]) / double(signal[i] - signal[i - 1]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? sampleRate * double(crossings) / (last - first) : 0.0;
}

} // namespace velmora::testing
