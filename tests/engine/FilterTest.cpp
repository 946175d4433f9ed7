// The voice filter's magnitude response against the analytic response of the
// trapezoidal state-variable filter, the drive's limits and the cutoff clamp.
#include "engine/VoiceFilter.h"
#include "support/EnumPrint.h"
#include "support/OneLane.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace velmora
{
namespace
{

// Trapezoidal integration is the bilinear transform with the cutoff prewarped:
// the analog prototype evaluated at W = tan(pi f / fs) / tan(pi fc / fs).
double analyticGain(FilterType type, double f, double fc, double fs, double resonance)
{
    const double w = std::tan(M_PI * f / fs) / std::tan(M_PI * fc / fs);
    const std::complex<double> s(0.0, w);
    const double k = 2.0 - 1.96 * resonance;
    const auto stage = [&](double damping) { return 1.0 / (s * s + damping * s + 1.0); };
    switch (type)
    {
    case FilterType::lp24:
        return std::abs(stage(k) * stage(2.0 - 1.2 * resonance));
    case FilterType::lp12:
        return std::abs(stage(k));
    case FilterType::bp:
        return (0.5 * k + 0.5) * std::abs(s * stage(k));
    case FilterType::hp:
        break;
    }
    return std::abs(s * s * stage(k));
}

double measuredGain(FilterType type, double f, double fc, double fs, double resonance)
{
    velmora::testing::OneLane lane;
    lane.sampleRate = float(fs);
    lane.filterConstants = makeFilterConstants(type, float(resonance), 0.0f);
    const float g = std::tan(float(M_PI * fc / fs));
    // Small enough that the drive stays linear; long enough to settle at Q 25.
    const double amplitude = 0.001;
    const std::size_t settle = std::size_t(fs * 0.6), measure = std::size_t(fs * 0.2);
    std::vector<float> out(settle + measure);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const float x = float(amplitude * std::sin(2.0 * M_PI * f * double(i) / fs));
        out[i] = lane.filter(x, g);
    }
    return velmora::testing::sineAmplitude(out, f, fs, settle) / amplitude;
}

TEST(Filter, ModesFollowTheAnalyticResponse)
{
    const char* names[] = {"LP24", "LP12", "BP", "HP"};
    for (double fs : {44100.0, 96000.0})
        for (int type = 0; type < 4; ++type)
            for (double resonance : {0.0, 1.0})
                for (double fc : {200.0, 2000.0, 12000.0})
                    for (double ratio : {0.25, 0.7, 1.0, 1.4, 3.0})
                    {
                        const double f = fc * ratio;
                        if (f >= 0.45 * fs)
                            continue;
                        const double expected = analyticGain(FilterType(type), f, fc, fs, resonance);
                        const double measured = measuredGain(FilterType(type), f, fc, fs, resonance);
                        // 0.05 dB, or a floor far below anything audible for deep stop bands.
                        EXPECT_NEAR(measured, expected, std::max(expected * 0.006, 2e-5))
                            << names[type] << " fs " << fs << " reso " << resonance << " fc " << fc << " f " << f;
                    }
}

TEST(Filter, ResonanceAndBandPassPeaks)
{
    const FilterConstants open = makeFilterConstants(FilterType::lp24, 0.0f, 0.0f);
    const FilterConstants full = makeFilterConstants(FilterType::lp24, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(open.k, 2.0f);
    EXPECT_NEAR(full.k, 0.04f, 1e-6f);
    EXPECT_FLOAT_EQ(open.k2, 2.0f);
    EXPECT_NEAR(full.k2, 0.8f, 1e-6f);
    // Band-pass at the cutoff: 0.75 at resonance 0, about 13 at resonance 1.
    EXPECT_NEAR(measuredGain(FilterType::bp, 1000.0, 1000.0, 48000.0, 0.0), 0.75, 0.005);
    EXPECT_NEAR(measuredGain(FilterType::bp, 1000.0, 1000.0, 48000.0, 1.0), 0.52 / 0.04, 0.1);
}

TEST(Filter, HighPassAtTheLowestCutoffPassesAlmostEverything)
{
    for (double f : {200.0, 1000.0, 8000.0})
        EXPECT_NEAR(measuredGain(FilterType::hp, f, 16.0, 48000.0, 0.0), 1.0, 0.01) << f;
}

TEST(Filter, DriveGainAndLimits)
{
    struct Case
    {
        float drive;
        float smallGain;
        float limit;
    };
    const Case cases[] = {{0.0f, 1.0f, 2.0f}, {1.0f, 2.4f, 0.8f}, {0.5f, 3.5f / 1.75f, 2.0f / 1.75f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.drive);
        const FilterConstants constants = makeFilterConstants(FilterType::lp12, 0.0f, c.drive);
        EXPECT_NEAR(driveStage(1e-4f, constants) / 1e-4f, c.smallGain, 1e-4f);
        const float limitInput = 6.0f / (1.0f + 5.0f * c.drive); // 0.5 * x * driveIn reaches 3
        EXPECT_FLOAT_EQ(driveStage(limitInput, constants), c.limit);
        EXPECT_FLOAT_EQ(driveStage(100.0f, constants), c.limit);
        EXPECT_FLOAT_EQ(driveStage(-limitInput * 1.01f, constants), -c.limit);
        EXPECT_LT(driveStage(limitInput * 0.9f, constants), c.limit);
    }
}

TEST(Filter, CutoffIsHeldBetween16HzAnd45PercentOfTheRate)
{
    struct Case
    {
        float hz;
        float sampleRate;
        float held;
    };
    const Case cases[] = {
        {30000.0f, 48000.0f, 21600.0f}, {21600.0f, 48000.0f, 21600.0f}, {5.0f, 48000.0f, 16.0f},
        {16.0f, 44100.0f, 16.0f},       {1000.0f, 44100.0f, 1000.0f},   {90000.0f, 192000.0f, 86400.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampCutoff(c.hz, c.sampleRate), c.held) << c.hz;
}

} // namespace
} // namespace velmora
