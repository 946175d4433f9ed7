#include "params/ParamText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace velmora
{
namespace
{

// std::to_chars does not look at the locale, unlike printf and iostreams.
std::string fixed(float value, int decimals)
{
    char buffer[64] = {};
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

// Standard stream default: six significant digits, trailing zeros dropped.
std::string general(float value)
{
    char buffer[64] = {};
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

// Nearest integer, ties to even (the default rounding mode); + 0 folds -0 to 0.
std::string nearestInteger(float value)
{
    return fixed(std::nearbyint(value) + 0.0f, 0);
}

bool unitIs(const ParamSpec& spec, const char* unit) noexcept
{
    return std::strcmp(spec.unit, unit) == 0;
}

std::string signedText(float value, std::string text)
{
    return value > 0.0f ? "+" + text : text;
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The leading number of a text, with its decimal mark as a point; empty when there is none.
std::string leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    const auto digits = [&]()
    {
        std::size_t count = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++count)
            number += text[i];
        return count;
    };
    std::size_t count = digits();
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && isDigit(text[i + 1]))
    {
        number += '.';
        ++i;
        count += digits();
    }
    else if (count > 0 && i < text.size() && (text[i] == '.' || text[i] == ','))
        ++i; // "5." is 5
    if (count == 0)
        return {};
    // An exponent only when digits follow it: "2e3" is 2000, "2 e" and "2em" are 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            exponent += text[j++];
        if (j < text.size() && isDigit(text[j]))
        {
            for (; j < text.size() && isDigit(text[j]); ++j)
                exponent += text[j];
            number += exponent;
        }
    }
    return number;
}

} // namespace

std::string formatParamValue(const ParamSpec& spec, float value)
{
    if (unitIs(spec, "%"))
    {
        const float percent = value * 100.0f;
        const std::string text = nearestInteger(percent) + " %";
        return spec.minValue < 0.0f ? signedText(value, text) : text;
    }

    if (unitIs(spec, "s"))
    {
        if (value < 1.0f)
            return nearestInteger(value * 1000.0f) + " ms";
        return fixed(value, 2) + " s";
    }

    if (unitIs(spec, "ms"))
        return nearestInteger(value) + " ms";

    if (unitIs(spec, "Hz"))
    {
        if (value >= 1000.0f)
            return fixed(value / 1000.0f, 2) + " kHz";
        if (value < 10.0f)
            return fixed(value, 2) + " Hz";
        return general(value) + " Hz";
    }

    if (unitIs(spec, "dB"))
        return signedText(value, fixed(value, 1) + " dB");

    if (unitIs(spec, "st"))
        return signedText(value, nearestInteger(value) + " st");

    if (unitIs(spec, "ct"))
        return signedText(value, nearestInteger(value) + " ct");

    return fixed(value, 2);
}

float parseParamText(const ParamSpec& spec, std::string_view text)
{
    const std::string number = leadingNumber(text);
    double value = 0.0;
    if (!number.empty())
    {
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc::result_out_of_range)
        {
            // Too large or too small to hold: beyond the range's end, or nothing.
            const bool negative = number.front() == '-';
            const bool tiny = number.find("e-") != std::string::npos;
            value = tiny ? 0.0 : (negative ? -1.0 : 1.0) * std::numeric_limits<double>::max();
        }
        else if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
            value = 0.0;
    }
    return static_cast<float>(std::clamp(value, double(spec.minValue), double(spec.maxValue)));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          const auto lower = [](char c)
                          { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                          return lower(x) == lower(y);
                      });
}

} // namespace velmora
