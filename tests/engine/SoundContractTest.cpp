// What the player is promised, measured from the sound: the filter types by
// their names, loudness against velocity, the cutoff following the keyboard,
// the cassette's darker top and the reverb's stereo tail. Parameters are set
// by their ids and choices by their names.
#include "engine/SynthEngine.h"
#include "support/OfflineRender.h"
#include "support/ParamById.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace velmora
{
namespace
{

using velmora::testing::choiceValue;
using velmora::testing::IdValues;
using velmora::testing::setById;
using velmora::testing::sineAmplitude;

constexpr double kRates[] = {44100.0, 48000.0, 96000.0};

double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// A plain sine voice with the given changes, prepared at the rate.
void prepareSineVoice(SynthEngine& engine, double sampleRate, IdValues changes)
{
    velmora::testing::setPlainDryVoice(engine);
    setById(engine, "o1wave", choiceValue("o1wave", "SINE"));
    setById(engine, changes);
    engine.prepare(sampleRate, 512);
}

// Amplitude of the played note's own frequency in the left output, held from
// `from` seconds on, over about a quarter of a second (a whole number of cycles).
double heldNoteAmplitude(SynthEngine& engine, int note, int velocity, double sampleRate, double from = 0.25)
{
    const auto out = velmora::testing::renderOffline(engine, {velmora::testing::noteOnAt(0, note, velocity)},
                                                     static_cast<int>((from + 0.3) * sampleRate));
    return sineAmplitude(out.left, noteHz(note), sampleRate, static_cast<std::size_t>(from * sampleRate));
}

// The magnitude of the trapezoidal two-pole low-pass (LP12) without resonance
// at f for a cutoff fc, as the prewarped analog prototype 1 / (s^2 + 2 s + 1).
double lowPass12Gain(double f, double fc, double sampleRate)
{
    const double w = std::tan(M_PI * f / sampleRate) / std::tan(M_PI * fc / sampleRate);
    const std::complex<double> s(0.0, w);
    return std::abs(1.0 / (s * s + 2.0 * s + 1.0));
}

// ---------------------------------------------------------------------------
// The filter type: each name's response, measured with a sine four octaves
// below the cutoff, at it and four octaves above, against the same note through
// a wide-open 12 dB low-pass.

TEST(FilterTypeByName, EachTypePassesAndRejectsWhatItsNameSays)
{
    const int below = 24, atCutoff = 72, above = 120;
    for (double sampleRate : kRates)
    {
        auto gain = [&](const char* type, int note)
        {
            SynthEngine filtered, open;
            prepareSineVoice(filtered, sampleRate,
                             {{"ftype", choiceValue("ftype", type)}, {"cutoff", float(noteHz(atCutoff))}});
            prepareSineVoice(open, sampleRate, {{"ftype", choiceValue("ftype", "LP12")}, {"cutoff", 20000.0f}});
            return heldNoteAmplitude(filtered, note, 100, sampleRate) / heldNoteAmplitude(open, note, 100, sampleRate);
        };
        SCOPED_TRACE(::testing::Message() << sampleRate << " Hz");

        // LP24: the lows pass, the highs fall by 24 dB an octave (96 dB here).
        EXPECT_GT(gain("LP24", below), 0.95);
        EXPECT_LT(gain("LP24", above), 1e-3);
        // LP12: the lows pass, the highs fall by 12 dB an octave (48 dB here).
        EXPECT_GT(gain("LP12", below), 0.95);
        const double lp12Above = gain("LP12", above);
        EXPECT_GT(lp12Above, 1.5e-3);
        EXPECT_LT(lp12Above, 8e-3);
        // BP: a peak at the cutoff, both far sides rejected.
        const double bandPeak = gain("BP", atCutoff);
        EXPECT_GT(bandPeak, 0.5);
        EXPECT_LT(gain("BP", below), 0.2 * bandPeak);
        EXPECT_LT(gain("BP", above), 0.2 * bandPeak);
        // HP: the highs pass, the lows fall by 12 dB an octave.
        EXPECT_GT(gain("HP", above), 0.95);
        EXPECT_LT(gain("HP", below), 8e-3);
    }
}

// ---------------------------------------------------------------------------
// Velocity and the amplifier: the level is (1 - (1 - velocity) * avel) of the
// level at full velocity, velocity being the MIDI value / 127. At avel 1 the
// level is proportional to velocity; at avel 0 velocity does nothing.

TEST(AmpVelocity, LevelFollowsVelocityByTheAmountOfVel)
{
    for (double sampleRate : kRates)
        for (float avel : {0.0f, 0.5f, 1.0f})
            for (int velocity : {1, 32, 64, 100})
            {
                SCOPED_TRACE(::testing::Message() << sampleRate << " Hz, avel " << avel << ", velocity " << velocity);
                const IdValues voice = {{"ftype", choiceValue("ftype", "LP12")}, {"cutoff", 20000.0f}, {"avel", avel}};
                SynthEngine hard, soft;
                prepareSineVoice(hard, sampleRate, voice);
                prepareSineVoice(soft, sampleRate, voice);
                const double full = heldNoteAmplitude(hard, 69, 127, sampleRate);
                const double played = heldNoteAmplitude(soft, 69, velocity, sampleRate);
                ASSERT_GT(full, 1e-3);
                const double expected = 1.0 - (1.0 - velocity / 127.0) * double(avel);
                EXPECT_NEAR(played / full, expected, 0.01 * expected + 1e-4);
            }
}

// ---------------------------------------------------------------------------
// Key tracking: the cutoff moves by fkey octaves per octave of the played note,
// pivoting on note 60, where it is the Cutoff knob's value. Measured through
// LP12 as the gain of the note's own sine, against the analytic response at the
// cutoff the rule gives.

TEST(KeyTracking, CutoffFollowsTheNoteAroundNote60)
{
    const double knob = noteHz(60.0); // the cutoff at the pivot: each note sits at its own cutoff under full tracking
    for (double sampleRate : kRates)
        for (float fkey : {0.0f, 0.5f, 1.0f})
            for (int note : {36, 48, 60, 67, 72, 84, 96})
            {
                SCOPED_TRACE(::testing::Message() << sampleRate << " Hz, fkey " << fkey << ", note " << note);
                SynthEngine tracked, open;
                prepareSineVoice(tracked, sampleRate,
                                 {{"ftype", choiceValue("ftype", "LP12")}, {"cutoff", float(knob)}, {"fkey", fkey}});
                prepareSineVoice(open, sampleRate, {{"ftype", choiceValue("ftype", "LP12")}, {"cutoff", 20000.0f}});
                const double measured =
                    heldNoteAmplitude(tracked, note, 100, sampleRate) / heldNoteAmplitude(open, note, 100, sampleRate);
                const double cutoff = knob * std::pow(2.0, double(fkey) * (note - 60) / 12.0);
                const double expected = lowPass12Gain(noteHz(note), cutoff, sampleRate);
                EXPECT_NEAR(measured, expected, 0.03 * expected + 1e-3) << "cutoff " << cutoff << " Hz";
            }
}

// ---------------------------------------------------------------------------
// The cassette's darker top: a one-pole low-pass whose corner falls from
// 16 kHz at no tape to 6.5 kHz at full tape. Measured on a noise voice as the
// energy above 8 kHz against the energy from 300 Hz to 3 kHz.

// Power in [lowHz, highHz) of a Welch average of windowed spectra.
double bandPower(const std::vector<float>& signal, std::size_t from, double sampleRate, double lowHz, double highHz)
{
    const std::size_t size = 4096;
    double sum = 0.0;
    for (std::size_t start = from; start + size <= signal.size(); start += size / 2)
    {
        const std::vector<float> segment(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                         signal.begin() + static_cast<std::ptrdiff_t>(start + size));
        const auto magnitudes = velmora::testing::windowedMagnitudes(segment, size);
        for (std::size_t bin = 0; bin < magnitudes.size(); ++bin)
        {
            const double hz = double(bin) * sampleRate / double(size);
            if (hz >= lowHz && hz < highHz)
                sum += magnitudes[bin] * magnitudes[bin];
        }
    }
    return sum;
}

// The same ratio through the one-pole low-pass y += (x - y) a alone, for a
// white input.
double onePoleBandRatio(double cornerHz, double sampleRate, double highLow, double highHigh, double lowLow,
                        double lowHigh)
{
    const double a = 1.0 - std::exp(-2.0 * M_PI * cornerHz / sampleRate);
    auto power = [&](double lowHz, double highHz)
    {
        double sum = 0.0;
        for (double hz = lowHz; hz < highHz; hz += 5.0)
        {
            const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / sampleRate);
            sum += std::norm(a / (1.0 - (1.0 - a) * z));
        }
        return sum / ((highHz - lowHz) / 5.0);
    };
    return power(highLow, highHigh) / power(lowLow, lowHigh);
}

TEST(CassetteTone, MoreTapeGivesADarkerTop)
{
    for (double sampleRate : kRates)
    {
        SCOPED_TRACE(::testing::Message() << sampleRate << " Hz");
        const double highLow = 8000.0, highHigh = 14000.0, lowLow = 300.0, lowHigh = 3000.0;
        auto topToBody = [&](float tape)
        {
            SynthEngine engine;
            velmora::testing::setPlainDryVoice(engine);
            setById(engine, {{"o1level", 0.0f}, {"noise", 0.5f}, {"cutoff", 20000.0f}, {"tape", tape}});
            setById(engine, "ftype", choiceValue("ftype", "LP12"));
            engine.prepare(sampleRate, 512);
            const auto out = velmora::testing::renderOffline(engine, {velmora::testing::noteOnAt(0, 60, 100)},
                                                             static_cast<int>(1.2 * sampleRate));
            const auto from = static_cast<std::size_t>(0.1 * sampleRate);
            return bandPower(out.left, from, sampleRate, highLow, highHigh) /
                   bandPower(out.left, from, sampleRate, lowLow, lowHigh);
        };
        // The least tape that runs the stage: its short wandering delay reads
        // between samples, which dulls the top a little whatever the tape.
        const float least = 0.01f;
        auto onePoleDb = [&](float tape)
        {
            const double corner = 16000.0 - 9500.0 * double(tape);
            return 10.0 * std::log10(onePoleBandRatio(corner, sampleRate, highLow, highHigh, lowLow, lowHigh));
        };
        const double reference = topToBody(least);
        double previous = 0.0;
        for (float tape : {0.25f, 0.5f, 0.75f, 1.0f})
        {
            const double darkening = 10.0 * std::log10(topToBody(tape) / reference);
            const double expected = onePoleDb(tape) - onePoleDb(least);
            EXPECT_NEAR(darkening, expected, 1.0) << "tape " << tape;
            if (tape > 0.25f)
            {
                EXPECT_LT(darkening, previous - 0.3) << "tape " << tape;
            }
            previous = darkening;
        }
    }
}

// ---------------------------------------------------------------------------
// The reverb's stereo tail: a mono voice gets a different tail on each side.

TEST(ReverbStereo, AMonoVoiceGetsADifferentTailOnEachSide)
{
    for (double sampleRate : kRates)
        for (const char* type : {"SPRING", "PLATE", "HALL", "SHIMMER"})
        {
            SCOPED_TRACE(::testing::Message() << type << " at " << sampleRate << " Hz");
            auto render = [&](float rmix)
            {
                SynthEngine engine;
                velmora::testing::setPlainDryVoice(engine);
                setById(engine, "o1wave", choiceValue("o1wave", "SAW"));
                setById(engine, "ftype", choiceValue("ftype", "LP12"));
                setById(engine, "rtype", choiceValue("rtype", type));
                setById(engine,
                        {{"cutoff", 5000.0f}, {"rmix", rmix}, {"rdecay", 4.0f}, {"rpre", 0.0f}, {"volume", -6.0f}});
                engine.prepare(sampleRate, 512);
                return velmora::testing::renderOffline(
                    engine,
                    {velmora::testing::noteOnAt(0, 48, 110), velmora::testing::noteOffAt(int(0.1 * sampleRate), 48)},
                    static_cast<int>(1.3 * sampleRate));
            };
            // The voice alone is mono.
            const auto dry = render(0.0f);
            ASSERT_EQ(dry.left, dry.right);

            const auto wet = render(1.0f);
            const auto from = static_cast<std::size_t>(0.3 * sampleRate);
            double ll = 0.0, rr = 0.0, lr = 0.0;
            for (std::size_t i = from; i < wet.left.size(); ++i)
            {
                ll += double(wet.left[i]) * double(wet.left[i]);
                rr += double(wet.right[i]) * double(wet.right[i]);
                lr += double(wet.left[i]) * double(wet.right[i]);
            }
            const double samples = double(wet.left.size() - from);
            EXPECT_GT(std::sqrt(ll / samples), 1e-3); // there is a tail
            EXPECT_GT(std::sqrt(rr / samples), 1e-3);
            const double correlation = lr / std::sqrt(ll * rr);
            EXPECT_LT(std::abs(correlation), 0.5);
        }
}

} // namespace
} // namespace velmora
