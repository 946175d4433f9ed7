#pragma once

#include <complex>
#include <vector>

namespace velmora::testing
{

// In-place radix-2 FFT; the size must be a power of two.
void fft(std::vector<std::complex<double>>& data);

// Magnitudes of the first size/2 + 1 bins of a Blackman-Harris windowed
// spectrum of the first `size` samples (size a power of two).
std::vector<double> windowedMagnitudes(const std::vector<float>& signal, std::size_t size);

// Amplitude and phase-free level of a sinusoid of `hz` in `signal`, by
// correlation over a whole number of its cycles (as many as fit).
double sineAmplitude(const std::vector<float>& signal, double hz, double sampleRate, std::size_t start = 0);

// Fundamental frequency from the spacing of upward zero crossings (with
// linear interpolation between samples), averaged over the whole signal.
double zeroCrossingFrequency(const std::vector<float>& signal, double sampleRate);

} // namespace velmora::testing
