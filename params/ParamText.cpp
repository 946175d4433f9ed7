#include "params/ParamText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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
