// Oscillator waves against their formulas, the unison layout, the mixer with
// ring, FM and sync, and the aliasing left by the band-limited waves.
#include "engine/Oscillator.h"
#include "support/EnumPrint.h"
#include "support/OfflineRender.h"
#include "support/OneLane.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora
{
namespace
{

// One sample of one wave, read through the voice loop.
float renderWave(WaveType type, float t, float dt, float shape, float mt)
{
    return velmora::testing::OneLane().wave(type, t, dt, shape, mt);
}

double naiveSaw(double t)
{
    return 2.0 * t - 1.0;
}

TEST(Oscillator, PolyBlepIsThePublishedPolynomial)
{
    struct Case
    {
        float t;
        float dt;
        double value;
    };
    const Case cases[] = {
        {0.0f, 0.01f, -1.0},
        {0.005f, 0.01f, 2 * 0.5 - 0.25 - 1},
        {0.01f, 0.01f, 0.0},
        {0.5f, 0.01f, 0.0},
        {0.995f, 0.01f, 0.25 - 1.0 + 1.0},
        {0.9999f, 0.01f, 0.0001 - 0.02 + 1.0},
        {0.3f, 0.45f, 2 * (0.3 / 0.45) - std::pow(0.3 / 0.45, 2) - 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(polyBlep(c.t, c.dt), c.value, 1e-4) << c.t << ", " << c.dt;
    EXPECT_NEAR(blepSaw(0.25f, 0.01f), -0.5, 1e-6);
    EXPECT_NEAR(blepSaw(0.0f, 0.01f), 0.0, 1e-6); // the reset is smoothed to the midpoint
}

TEST(Oscillator, WavesFollowTheirFormulas)
{
    const double dt = 1e-5; // far from every edge the band-limiting adds nothing
    struct Case
    {
        WaveType type;
        double shape;
        double t;
        double mt;
        double expected;
    };
    const double pi = M_PI;
    auto tri = [](double t) { return 1.0 - 4.0 * std::abs(t - 0.5); };
    auto fold = [](double x)
    {
        for (int pass = 0; pass < 6; ++pass)
        {
            if (x > 1.0)
                x = 2.0 - x;
            else if (x < -1.0)
                x = -2.0 - x;
            else
                break;
        }
        return x;
    };
    const std::vector<Case> cases = {
        {WaveType::saw, 0.0, 0.3, 0.0, naiveSaw(0.3)},
        {WaveType::saw, 1.0, 0.3, 0.0, (naiveSaw(0.3) + naiveSaw(0.8)) / 1.5},
        {WaveType::saw, 0.4, 0.7, 0.0, (naiveSaw(0.7) + 0.4 * naiveSaw(0.9)) / 1.2},
        {WaveType::pulse, 0.0, 0.3, 0.0, 1.0},
        {WaveType::pulse, 0.0, 0.7, 0.0, -1.0},
        {WaveType::pulse, 1.0, 0.03, 0.0, 1.0 + 0.9},
        {WaveType::pulse, 1.0, 0.5, 0.0, -1.0 + 0.9},
        {WaveType::triangle, 0.0, 0.0 + 1e-3, 0.0, tri(1e-3)},
        {WaveType::triangle, 0.0, 0.5, 0.0, 1.0},
        {WaveType::triangle, 0.0009, 0.5, 0.0, 1.0}, // below 0.001: no folding
        {WaveType::triangle, 0.5, 0.3, 0.0, fold(3.0 * tri(0.3))},
        {WaveType::triangle, 1.0, 0.45, 0.0, fold(5.0 * tri(0.45))},
        {WaveType::sine, 0.0, 0.1, 0.0, std::sin(2 * pi * 0.1)},
        {WaveType::sine, 0.05, 0.2, 0.0,
         std::sin(2 * pi * 0.2) + (std::sin(1.25 * std::sin(2 * pi * 0.2) * pi / 2) - std::sin(2 * pi * 0.2)) * 0.5},
        {WaveType::sine, 1.0, 0.2, 0.0, std::sin(6.0 * std::sin(2 * pi * 0.2) * pi / 2)},
        // VOX less its mean over a period, 1.8 / (2 pi k) for a whole number k.
        {WaveType::vox, 0.0, 0.25, 0.0, std::sin(2 * pi * 0.25) * 1.8 * 0.75 * 0.75 - 1.8 / (2 * pi)},
        {WaveType::vox, 1.0, 0.1, 0.0, std::sin(8.0 * 2 * pi * 0.1) * 1.8 * 0.9 * 0.9 - 1.8 / (16 * pi)},
        {WaveType::metal, 0.0, 0.3, 0.6, std::sin(2 * pi * 0.3 + 1.2 * std::sin(2 * pi * 0.6))},
        {WaveType::metal, 1.0, 0.8, 0.15, std::sin(2 * pi * 0.8 + 3.7 * std::sin(2 * pi * 0.15))},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(renderWave(c.type, float(c.t), float(dt), float(c.shape), float(c.mt)), c.expected, 2e-5)
            << "type " << static_cast<int>(c.type) << ", shape " << c.shape << ", t " << c.t;

    // TRI from shape 0.001 gains 1.004 before folding.
    EXPECT_NEAR(renderWave(WaveType::triangle, 0.375f, 1e-5f, 0.001f, 0.0f), 1.004 * tri(0.375), 1e-5);
    // Out-of-list types play the wavetable.
    EXPECT_EQ(renderWave(static_cast<WaveType>(9), 0.3f, 1e-4f, 0.2f, 0.0f),
              readWavetable(getWavetables(), 0.3f, 1e-4f, 0.2f));
}

TEST(Oscillator, PulseHasNoDcAtEitherEndOfItsShape)
{
    for (float shape : {0.0f, 0.5f, 1.0f})
    {
        const int n = 4800;
        const float dt = 1.0f / float(n);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += double(renderWave(WaveType::pulse, float(i) * dt, dt, shape, 0.0f));
        EXPECT_NEAR(sum / double(n), 0.0, 1e-3) << shape;
    }
}

TEST(Oscillator, VoxSpansMoreThanOne)
{
    float highest = -2.0f, lowest = 2.0f;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = renderWave(WaveType::vox, float(i) / 1000.0f, 0.001f, 0.0f, 0.0f);
        highest = std::max(highest, x);
        lowest = std::min(lowest, x);
    }
    EXPECT_GT(highest - lowest, 1.0f);
    EXPECT_LT(highest - lowest, 1.8f);
}

// The mean of a signal, weighted by a Blackman-Harris window so that no
// partial of the wave leaks into it.
double windowedMean(const std::vector<float>& signal)
{
    double sum = 0.0, weights = 0.0;
    const double n = double(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const double x = 2.0 * M_PI * double(i) / n;
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        sum += w * double(signal[i]);
        weights += w;
    }
    return sum / weights;
}

TEST(Oscillator, NoWaveCarriesAnOffset)
{
    const WaveType waves[] = {WaveType::saw, WaveType::pulse, WaveType::triangle, WaveType::sine,
                              WaveType::vox, WaveType::metal, WaveType::table};
    for (WaveType wave : waves)
        for (float shape : {0.0f, 0.3f, 0.6f, 1.0f})
            for (float note : {36.0f, 60.0f, 84.0f})
            {
                velmora::testing::OneLane lane;
                lane.settings.osc1Wave = wave;
                lane.settings.osc1Shape = shape;
                std::vector<float> signal(65536);
                for (float& x : signal)
                    x = lane.oscillate(note).first / 0.7071f; // one copy reaches each side at 71 %
                EXPECT_LT(std::abs(windowedMean(signal)), 0.001)
                    << "wave " << static_cast<int>(wave) << ", shape " << shape << ", note " << note;
            }
}

TEST(Oscillator, UnisonLayout)
{
    struct Case
    {
        float unison;
        float spread;
        std::vector<double> detune;
        std::vector<double> pan;
    };
    const std::vector<Case> cases = {
        {3.0f, 1.0f, {-0.35, -0.35 / 3, 0.35 / 3, 0.35}, {-1.0, -1.0 / 3, 1.0 / 3, 1.0}},
        {1.0f, 0.0f, {0.0, 0.0}, {-0.3, 0.3}},
        {0.0f, 1.0f, {0.0}, {0.0}},
        {2.0f, 0.5f, {-0.175, 0.0, 0.175}, {-0.8, 0.0, 0.8}},
        {3.0f, 0.7f, {-0.245, -0.245 / 3, 0.245 / 3, 0.245}, {-1.0, -1.0 / 3, 1.0 / 3, 1.0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "unison " << c.unison << ", spread " << c.spread);
        auto params = velmora::testing::defaultParams();
        params[param::unison] = c.unison;
        params[param::spread] = c.spread;
        const auto s = makeOscillatorSettings(params);
        ASSERT_EQ(s.copies, int(c.detune.size()));
        EXPECT_NEAR(s.mixNorm, 1.0 / std::sqrt(double(s.copies)), 1e-7);
        for (std::size_t j = 0; j < c.detune.size(); ++j)
        {
            EXPECT_NEAR(s.detune[j], c.detune[j], 1e-6);
            EXPECT_NEAR(s.detuneRatio[j], std::pow(2.0, c.detune[j] / 12.0), 1e-6);
            EXPECT_NEAR(s.pan[j], c.pan[j], 1e-6);
        }
    }
}

TEST(Oscillator, OffsetsWavesAndSync)
{
    auto params = velmora::testing::defaultParams();
    params[param::o1oct] = 0.0f;
    params[param::o2oct] = 3.0f;
    params[param::o2semi] = -7.0f;
    params[param::o2fine] = -25.0f;
    params[param::o1wave] = 4.0f;
    params[param::o2wave] = 6.9f;
    params[param::sync] = 1.0f;
    const auto s = makeOscillatorSettings(params);
    EXPECT_EQ(s.osc1Offset, -24.0f);
    EXPECT_FLOAT_EQ(s.osc2Offset, -7.0f + 12.0f - 0.25f);
    EXPECT_EQ(s.osc1Wave, WaveType::vox);
    EXPECT_EQ(s.osc2Wave, WaveType::table);
    EXPECT_TRUE(s.syncOn);
}

// A voice with fixed phases, rendered through the oscillator stage alone.
struct StereoSample
{
    float left = 0.0f;
    float right = 0.0f;
};

struct OscillatorRig
{
    velmora::testing::OneLane lane;
    OscillatorSettings& settings = lane.settings;
    MixLevels& levels = lane.levels;

    std::vector<StereoSample> run(float pitch, int samples)
    {
        std::vector<StereoSample> out;
        for (int i = 0; i < samples; ++i)
        {
            const auto [left, right] = lane.oscillate(pitch);
            out.push_back({left, right});
        }
        return out;
    }
    std::array<float, kMaxUnison> phases1() const
    {
        std::array<float, kMaxUnison> p{};
        for (std::size_t c = 0; c < p.size(); ++c)
            p[c] = lane.osc1Phase(c);
        return p;
    }
};

TEST(Oscillator, OneCopyReachesEachChannelAtSeventyOnePercent)
{
    OscillatorRig rig;
    rig.settings.osc1Wave = WaveType::sine;
    const float phase = rig.lane.osc1Phase();
    const auto out = rig.run(69.0f, 1);
    const double expected = std::sin(2.0 * M_PI * double(phase + 440.0f / 48000.0f)) * 0.7071;
    EXPECT_NEAR(out[0].left, expected, 1e-5);
    EXPECT_NEAR(out[0].right, expected, 1e-5);
}

// The unison pan law, measured on the voice loop: each copy at pan p reaches
// the left at (1 - p) / sqrt 2 and the right at (1 + p) / sqrt 2 of its level
// (a centred copy at 71 % on each side, a hard-panned one at 141 % on its
// side and nothing on the other), the copies together at 1 / sqrt(copies).
// The copies run at frequencies of their own, so that each is measured alone.
TEST(Oscillator, UnisonCopiesReachEachSideAsThePanLawSays)
{
    struct Case
    {
        int copies;
        std::vector<float> pan;
    };
    const Case cases[] = {
        {4, {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f}},
        {4, {-0.8f, -0.2f, 0.5f, 0.9f}},
        {3, {-0.6f, 0.0f, 0.6f}},
        {2, {-0.3f, 0.3f}},
    };
    const float ratios[] = {1.0f, 1.5f, 2.0f, 2.5f}; // 440, 660, 880 and 1100 Hz
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.copies << " copies, pans " << ::testing::PrintToString(c.pan));
        OscillatorRig rig;
        rig.settings.osc1Wave = WaveType::sine;
        rig.settings.copies = c.copies;
        rig.settings.mixNorm = 1.0f / std::sqrt(float(c.copies));
        for (std::size_t j = 0; j < c.pan.size(); ++j)
        {
            rig.settings.pan[j] = c.pan[j];
            rig.settings.detuneRatio[j] = ratios[j];
        }
        const auto out = rig.run(69.0f, 48000);
        std::vector<float> left, right;
        for (const auto& sample : out)
        {
            left.push_back(sample.left);
            right.push_back(sample.right);
        }
        for (std::size_t j = 0; j < c.pan.size(); ++j)
        {
            const double hz = 440.0 * double(ratios[j]);
            const double level = 1.0 / std::sqrt(double(c.copies));
            const double p = c.pan[j];
            EXPECT_NEAR(velmora::testing::sineAmplitude(left, hz, 48000.0), (1.0 - p) / std::sqrt(2.0) * level, 2e-3)
                << "copy " << j << " on the left";
            EXPECT_NEAR(velmora::testing::sineAmplitude(right, hz, 48000.0), (1.0 + p) / std::sqrt(2.0) * level, 2e-3)
                << "copy " << j << " on the right";
        }
    }
}

// The sub is a square an octave below oscillator 1, wherever oscillator 2 is
// tuned: measured on the sub alone, from the knobs.
TEST(Oscillator, SubSitsAnOctaveBelowOscillatorOneWhereverOscillatorTwoIs)
{
    struct Case
    {
        float o1oct; // choice index: 2 is 8'
        float o2oct;
        float o2semi;
        float o2fine;
        double subOffset; // semitones from the played note
    };
    const Case cases[] = {
        {2.0f, 2.0f, 7.0f, 0.0f, -12.0}, {2.0f, 3.0f, 0.0f, 0.0f, -12.0},  {2.0f, 0.0f, -5.0f, 30.0f, -12.0},
        {3.0f, 1.0f, 0.0f, 0.0f, 0.0},   {1.0f, 3.0f, 12.0f, 0.0f, -24.0}, {0.0f, 2.0f, 0.0f, -50.0f, -36.0},
        {2.0f, 2.0f, 0.0f, 0.0f, -12.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "o1oct " << c.o1oct << ", o2oct " << c.o2oct << ", o2semi " << c.o2semi
                                          << ", o2fine " << c.o2fine);
        auto params = velmora::testing::defaultParams();
        params[param::o1oct] = c.o1oct;
        params[param::o2oct] = c.o2oct;
        params[param::o2semi] = c.o2semi;
        params[param::o2fine] = c.o2fine;
        OscillatorRig rig;
        rig.settings = makeOscillatorSettings(params);
        rig.levels = MixLevels{};
        rig.levels.osc1 = 0.0f;
        rig.levels.osc2 = 0.0f;
        rig.levels.sub = 1.0f;
        const auto out = rig.run(69.0f, 48000);
        std::vector<float> left;
        for (const auto& sample : out)
            left.push_back(sample.left);
        const double expected = 440.0 * std::pow(2.0, c.subOffset / 12.0);
        const double measured = velmora::testing::zeroCrossingFrequency(left, 48000.0);
        EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 2.0);
    }
}

TEST(Oscillator, FmBelowThresholdLeavesThePhaseAlone)
{
    for (float fm : {0.0f, 0.0005f, 0.3f})
    {
        OscillatorRig a, b;
        a.settings.osc1Wave = b.settings.osc1Wave = WaveType::sine;
        a.settings.osc2Wave = WaveType::saw;
        b.settings.osc2Wave = WaveType::vox;
        a.levels.fm = b.levels.fm = fm;
        const auto outA = a.run(57.0f, 500), outB = b.run(57.0f, 500);
        bool same = true;
        for (std::size_t i = 0; i < outA.size(); ++i)
            same = same && outA[i].left == outB[i].left;
        EXPECT_EQ(same, fm <= 0.0005f) << fm;
        EXPECT_EQ(a.phases1(), b.phases1()); // the stored phase is never bent
    }
}

TEST(Oscillator, FmBendsOscillatorOnesReadPhaseByOscillatorTwo)
{
    for (float fm : {0.25f, 1.0f})
    {
        SCOPED_TRACE(fm);
        OscillatorRig rig;
        rig.settings.osc1Wave = WaveType::sine;
        rig.settings.osc2Wave = WaveType::sine;
        rig.settings.osc2Offset = 7.0f;
        rig.levels = MixLevels{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, fm};
        const double f1 = 440.0 * std::pow(2.0, (60.0 - 69.0) / 12.0), f2 = f1 * std::pow(2.0, 7.0 / 12.0);
        for (int i = 0; i < 200; ++i)
        {
            const float p1 = rig.lane.osc1Phase(), p2 = rig.lane.osc2Phase();
            const auto out = rig.run(60.0f, 1)[0];
            // Oscillator 1 is read 0.9 * FM cycles ahead at the peak of oscillator 2.
            const double s2 = std::sin(2 * M_PI * (double(p2) + f2 / 48000.0));
            const double read = double(p1) + f1 / 48000.0 + 0.9 * double(fm) * s2;
            ASSERT_NEAR(out.left, std::sin(2 * M_PI * read) * 0.7071, 5e-5) << i;
        }
    }
}

TEST(Oscillator, RingWithBothLevelsZeroIsThePureProduct)
{
    OscillatorRig rig;
    rig.settings.osc1Wave = WaveType::sine;
    rig.settings.osc2Wave = WaveType::sine;
    rig.settings.osc2Offset = 7.0f;
    rig.levels = MixLevels{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 200; ++i)
    {
        const float p1 = rig.lane.osc1Phase(), p2 = rig.lane.osc2Phase();
        const auto out = rig.run(60.0f, 1)[0];
        const double f1 = 440.0 * std::pow(2.0, (60.0 - 69.0) / 12.0), f2 = f1 * std::pow(2.0, 7.0 / 12.0);
        const double s1 = std::sin(2 * M_PI * (double(p1) + f1 / 48000.0)),
                     s2 = std::sin(2 * M_PI * (double(p2) + f2 / 48000.0));
        ASSERT_NEAR(out.left, s1 * s2 * 0.7071, 2e-5) << i;
    }
}

TEST(Oscillator, SyncRestartsOscillatorTwoAtOscillatorOnesWrap)
{
    OscillatorRig rig;
    rig.settings.syncOn = true;
    rig.settings.osc2Offset = 7.3f;
    // Note 57 (220 Hz): 22 wraps of oscillator 1 in 5000 samples.
    const double inc1 = 440.0 * std::pow(2.0, (57.0 - 69.0) / 12.0) / 48000.0;
    const double inc2 = inc1 * std::pow(2.0, 7.3 / 12.0);
    int wraps = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const float before1 = rig.lane.osc1Phase(), before2 = rig.lane.osc2Phase();
        rig.run(57.0f, 1);
        const float after1 = rig.lane.osc1Phase(), after2 = rig.lane.osc2Phase();
        if (after1 < before1)
        {
            ++wraps;
            // Restarted at the fraction of the sample since oscillator 1 wrapped.
            EXPECT_NEAR(double(after2), (inc2 / inc1) * double(after1), 1e-5);
        }
        else
        {
            const double expected = double(before2) + inc2;
            EXPECT_NEAR(double(after2), expected - std::floor(expected), 1e-5);
        }
    }
    EXPECT_GT(wraps, 20);
}

TEST(Oscillator, IncrementsAreCappedAt45Percent)
{
    OscillatorRig rig;
    const double before = rig.lane.osc1Phase();
    rig.run(140.0f, 1); // about 26 kHz, beyond 0.45 of 48 kHz
    const double expected = before + 0.45;
    EXPECT_NEAR(rig.lane.osc1Phase(), expected - std::floor(expected), 1e-6);
}

// Energy away from the harmonics of f (and from DC), relative to the
// fundamental, in dB.
double aliasLevelDb(const std::vector<float>& signal, double f, double sampleRate)
{
    const auto magnitudes = velmora::testing::windowedMagnitudes(signal, signal.size());
    const double binHz = sampleRate / double(signal.size());
    double alias = 0.0, fundamental = 0.0;
    for (std::size_t bin = 0; bin < magnitudes.size(); ++bin)
    {
        const double hz = double(bin) * binHz;
        const double power = magnitudes[bin] * magnitudes[bin];
        if (std::abs(hz - std::round(hz / f) * f) > 4.0 * binHz) // outside the window's main lobe
            alias += power;
        else if (std::abs(hz - f) <= 4.0 * binHz)
            fundamental += power;
    }
    return 10.0 * std::log10(alias / fundamental);
}

std::vector<float> oscillatorSignal(WaveType wave, double note, double sampleRate)
{
    velmora::testing::OneLane lane(3);
    lane.sampleRate = float(sampleRate);
    lane.settings.osc1Wave = wave;
    std::vector<float> signal;
    for (int i = 0; i < 16384; ++i)
        signal.push_back(lane.oscillate(float(note)).first);
    return signal;
}

// The same wave with no band-limiting at all.
std::vector<float> naiveSignal(WaveType wave, double f, double sampleRate)
{
    std::vector<float> signal;
    double phase = 0.123;
    for (int i = 0; i < 16384; ++i)
    {
        phase += f / sampleRate;
        phase -= std::floor(phase);
        signal.push_back(float(wave == WaveType::saw ? 2.0 * phase - 1.0 : (phase < 0.5 ? 1.0 : -1.0)));
    }
    return signal;
}

TEST(Oscillator, BandLimitedWavesKeepAliasingDown)
{
    // A two-point polyBLEP replaces each jump with a quadratic ramp over one
    // sample either side. That takes the aliases about 15 dB below those of
    // the naive wave at every pitch (measured: 15 to 17 dB for SAW and PULSE at
    // 44.1 kHz) but cannot remove them, so their level still rises with pitch:
    // about -45 dB of the fundamental at note 24, -25 dB at note 108 for SAW.
    // Guard: at least 12 dB below the naive wave, and never above -22 dB.
    const double sampleRate = 44100.0;
    for (WaveType wave : {WaveType::saw, WaveType::pulse})
        for (double note = 24.0; note <= 108.0; note += 6.0)
        {
            SCOPED_TRACE(::testing::Message() << (wave == WaveType::saw ? "SAW" : "PULSE") << " note " << note);
            const double f = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
            const double limited = aliasLevelDb(oscillatorSignal(wave, note, sampleRate), f, sampleRate);
            const double naive = aliasLevelDb(naiveSignal(wave, f, sampleRate), f, sampleRate);
            EXPECT_LT(limited, naive - 12.0);
            EXPECT_LT(limited, -22.0);
        }
}

} // namespace
} // namespace velmora
