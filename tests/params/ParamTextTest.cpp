// Value texts by unit: every worked example of the value-text rules, plus
// rounding, sign and locale cases around them.
#include "params/ParamText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

namespace velmora
{
namespace
{

const ParamSpec& row(const char* id)
{
    const int index = findParamIndex(id);
    EXPECT_GE(index, 0) << id;
    return kParamSpecs[static_cast<std::size_t>(index < 0 ? 0 : index)];
}

struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

// clang-format off
const TextCase kTextCases[] = {
    // Hz: kHz from 1000, two decimals below 10, general notation between.
    {"cutoff", 2500.0f, "2.50 kHz"},
    {"cutoff", 1000.0f, "1.00 kHz"},
    {"cutoff", 999.5f, "999.5 Hz"},
    {"cutoff", 20.0f, "20 Hz"},
    {"cutoff", 20000.0f, "20.00 kHz"},
    {"cutoff", 437.251f, "437.251 Hz"},
    {"cutoff", 900.0f, "900 Hz"},
    {"cutoff", 123.45678f, "123.457 Hz"},
    {"cutoff", 1234.0f, "1.23 kHz"},
    {"lrate", 4.0f, "4.00 Hz"},
    {"lrate", 0.05f, "0.05 Hz"},
    {"lrate", 10.0f, "10 Hz"},
    {"lrate", 9.999f, "10.00 Hz"},
    {"ensrate", 0.6f, "0.60 Hz"},
    // Seconds: whole milliseconds below 1 s, then two decimals.
    {"aa", 0.003f, "3 ms"},
    {"ad", 0.5f, "500 ms"},
    {"ad", 1.0f, "1.00 s"},
    {"rdecay", 2.2f, "2.20 s"},
    {"rdecay", 20.0f, "20.00 s"},
    {"glide", 0.0f, "0 ms"},
    {"ldelay", 0.0f, "0 ms"},
    {"aa", 0.9996f, "1000 ms"},
    {"aa", 0.001f, "1 ms"},
    {"aa", 0.0025f, "2 ms"},   // 2.5 ms: halves go to the even neighbour
    {"aa", 10.0f, "10.00 s"},
    // Milliseconds.
    {"dtime", 375.0f, "375 ms"},
    {"rpre", 0.0f, "0 ms"},
    {"dtime", 20.0f, "20 ms"},
    {"rpre", 12.5f, "12 ms"},
    {"rpre", 13.5f, "14 ms"},
    // Decibels: one decimal, always signed when above 0.
    {"volume", -6.0f, "-6.0 dB"},
    {"volume", 0.0f, "0.0 dB"},
    {"volume", 12.0f, "+12.0 dB"},
    {"volume", -30.0f, "-30.0 dB"},
    {"volume", 0.04f, "+0.0 dB"},
    // Semitones and cents: whole numbers, signed when above 0.
    {"o2semi", 7.0f, "+7 st"},
    {"o2semi", -12.0f, "-12 st"},
    {"o2semi", 0.0f, "0 st"},
    {"o2fine", 7.0f, "+7 ct"},
    {"o2fine", -50.0f, "-50 ct"},
    {"o2fine", 0.5f, "+0 ct"},
    {"o2fine", -0.4f, "0 ct"},
    {"bend", 2.0f, "+2 st"},
    {"bend", 0.0f, "0 st"},
    // Percent: the bipolar envelope amount carries a sign, nothing else does.
    {"fenv", 0.3f, "+30 %"},
    {"fenv", -1.0f, "-100 %"},
    {"fenv", 0.0f, "0 %"},
    {"fenv", 0.004f, "+0 %"},
    {"fenv", -0.004f, "0 %"},
    {"fenv", 1.0f, "+100 %"},
    {"reso", 0.2f, "20 %"},
    {"arpgate", 0.05f, "5 %"},
    {"o1level", 0.8f, "80 %"},
    {"o1level", 0.125f, "12 %"},
    {"o1level", 0.135f, "14 %"},
    {"o1level", 1.0f, "100 %"},
    {"o1level", 0.0f, "0 %"},
};
// clang-format on

TEST(ParamText, FormatsEveryUnitAsPublished)
{
    for (const auto& c : kTextCases)
        EXPECT_EQ(formatParamValue(row(c.id), c.value), c.text) << c.id << " at " << c.value;
}

TEST(ParamText, UnitlessRowsFallBackToTwoDecimals)
{
    ParamSpec plain;
    plain.minValue = -5.0f;
    plain.maxValue = 5.0f;
    EXPECT_EQ(formatParamValue(plain, 1.5f), "1.50");
    EXPECT_EQ(formatParamValue(plain, -2.0f), "-2.00");
}

TEST(ParamText, DecimalMarkIsAPointInAnyLocale)
{
    // A host may run with a locale whose decimal mark is a comma.
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : candidates)
        if (std::setlocale(LC_ALL, name) != nullptr)
        {
            chosen = name;
            break;
        }
    if (chosen == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";

    const std::locale previousGlobal = std::locale::global(std::locale(chosen));
    EXPECT_EQ(formatParamValue(row("cutoff"), 2500.0f), "2.50 kHz");
    EXPECT_EQ(formatParamValue(row("cutoff"), 437.251f), "437.251 Hz");
    EXPECT_EQ(formatParamValue(row("volume"), -6.0f), "-6.0 dB");
    EXPECT_EQ(formatParamValue(row("rdecay"), 2.2f), "2.20 s");
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(ParamText, NonFiniteAndHugeValuesNeverCrash)
{
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(),      std::numeric_limits<float>::denorm_min()};
    for (const auto& spec : kParamSpecs)
        for (float value : odd)
            EXPECT_FALSE(formatParamValue(spec, value).empty()) << spec.id;
}

TEST(ParamText, TypedTextReadsTheLeadingNumberInTheRowsUnitAndRange)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    const std::string kNines(400, '9');
    const Case cases[] = {
        {"cutoff", "440", 440.0f},     {"cutoff", "  440.5 Hz", 440.5f},
        {"cutoff", "2.5 kHz", 20.0f},  {"cutoff", "1e3", 1000.0f},
        {"cutoff", "1E+3Hz", 1000.0f}, {"cutoff", "2e", 20.0f},
        {"cutoff", "+300", 300.0f},    {"cutoff", "300.", 300.0f},
        {"cutoff", ".5e3", 500.0f},    {"volume", "-6,5 dB", -6.5f},
        {"volume", "-6.5", -6.5f},     {"volume", "- 6", 0.0f},
        {"reso", "0,25", 0.25f},       {"reso", "50 %", 1.0f},
        {"reso", ",5", 0.5f},          {"dtime", "375 ms", 375.0f},
        {"o2semi", "-3.6", -3.6f},     {"bend", "99", 12.0f},
        {"cutoff", "", 20.0f},         {"cutoff", "loud", 20.0f},
        {"cutoff", "nan", 20.0f},      {"cutoff", "inf", 20.0f},
        {"cutoff", "-inf", 20.0f},     {"cutoff", "1e999", 20000.0f},
        {"cutoff", "-1e999", 20.0f},   {"volume", "1e-999", 0.0f},
        {"cutoff", "0x400", 20.0f},    {"cutoff", kNines.c_str(), 20000.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseParamText(row(c.id), c.text), c.value) << c.id << " '" << c.text << "'";
}

} // namespace
} // namespace velmora
