// Any text typed into any parameter's value box reads as a finite value
// within the row's range, in any locale; any value shows as a text.
#include "params/ParamText.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string_view>

namespace
{

void require(bool condition, const char* id, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "parameter text invariant broken for %s: %s\n", id, what);
        std::abort();
    }
}

} // namespace

// A decimal comma where one is installed: the texts must not depend on it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr)
        {
            std::locale::global(std::locale(name));
            break;
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    float asValue = 0.0f;
    if (size >= sizeof(float))
        std::memcpy(&asValue, data, sizeof(float));

    for (const auto& spec : velmora::kParamSpecs)
    {
        const float value = velmora::parseParamText(spec, text);
        require(std::isfinite(value) && value >= spec.minValue && value <= spec.maxValue, spec.id,
                "a typed text reads as a finite value within the range");
        require(velmora::parseParamText(spec, text) == value, spec.id, "reading is deterministic");

        // The text a value shows reads back within the range too.
        const std::string shown = velmora::formatParamValue(spec, value);
        require(!shown.empty(), spec.id, "every value in range has a text");
        const float back = velmora::parseParamText(spec, shown);
        require(std::isfinite(back) && back >= spec.minValue && back <= spec.maxValue, spec.id,
                "a shown text reads back within the range");
        require(!velmora::formatParamValue(spec, asValue).empty(), spec.id, "any value has a text");
    }
    return 0;
}
