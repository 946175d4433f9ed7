#include "SavedStateCases.h"

#include <cstring>
#include <random>

namespace velmora::testing
{

Bytes stateContainer(const std::string& text)
{
    Bytes bytes = {0x56, 0x43, 0x32, 0x21};
    for (int b = 0; b < 4; ++b)
        bytes.push_back(static_cast<std::uint8_t>(text.size() >> (8 * b)));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<ForgivingState> forgivingStates()
{
    return {
        {"no program attribute", R"(<Velmora><PARAM id="cutoff" value="800"/></Velmora>)", 0, {{"cutoff", 800.0f}}},
        {"missing PARAMs take their defaults",
         R"(<Velmora program="3"><PARAM id="reso" value="0.5"/></Velmora>)",
         3,
         {{"reso", 0.5f}, {"cutoff", 2500.0f}, {"volume", -6.0f}, {"o2wave", 1.0f}}},
        {"root name in another case",
         R"(<VELMORA program="4"><PARAM id="fenv" value="-0.5"/></VELMORA>)",
         4,
         {{"fenv", -0.5f}}},
        {"over-range values are limited",
         R"(<Velmora><PARAM id="cutoff" value="99999"/><PARAM id="ftype" value="17"/><PARAM id="volume" value="-100"/></Velmora>)",
         0,
         {{"cutoff", 20000.0f}, {"ftype", 3.0f}, {"volume", -30.0f}}},
        {"unknown ids change nothing",
         R"(<Velmora program="2"><PARAM id="nonsense" value="5"/><PARAM id="dmix" value="0.25"/></Velmora>)",
         2,
         {{"dmix", 0.25f}}},
        {"a program outside the bank is kept", R"(<Velmora program="77"/>)", 77, {{"cutoff", 2500.0f}}},
        {"values that are not numbers take defaults",
         R"(<Velmora><PARAM id="cutoff" value="loud"/><PARAM id="reso" value="nan"/><PARAM id="fenv" value="inf"/><PARAM id="glide"/></Velmora>)",
         0,
         {{"cutoff", 2500.0f}, {"reso", 0.2f}, {"fenv", 0.3f}, {"glide", 0.0f}}},
    };
}

std::vector<RefusedState> refusedStates(const Bytes& valid)
{
    const std::string validText(valid.begin() + 8, valid.end() - 1);
    auto withLength = [&valid](std::uint32_t length)
    {
        auto bytes = valid;
        for (std::size_t b = 0; b < 4; ++b)
            bytes[4 + b] = static_cast<std::uint8_t>(length >> (8 * b));
        return bytes;
    };
    auto invalidUtf8 = validText;
    invalidUtf8.replace(invalidUtf8.find("cutoff"), 1, "\xff");
    auto overlongUtf8 = validText; // "c" in two bytes
    overlongUtf8.replace(overlongUtf8.find("cutoff"), 1, "\xc1\xa3");
    auto surrogateUtf8 = validText; // half of a UTF-16 pair, written as UTF-8
    surrogateUtf8.replace(surrogateUtf8.find("cutoff"), 1, "\xed\xa0\x80");
    std::string deep = "<?xml version=\"1.0\"?> <Velmora program=\"1\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::string deepQuoted = "<Velmora>";
    for (int i = 0; i < 200000; ++i)
        deepQuoted += "<a x=\"/>\"><!-- </a> -->";
    std::mt19937 random(11);
    Bytes noise(3 * 1024 * 1024);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    auto noiseAfterMagic = noise;
    std::memcpy(noiseAfterMagic.data(), valid.data(), 4);
    auto wrongMagic = valid;
    wrongMagic[0] = 'X';

    return {
        {"empty", {}},
        {"8 bytes", Bytes(valid.begin(), valid.begin() + 8)},
        {"wrong magic", wrongMagic},
        {"zero length", withLength(0)},
        {"negative length", withLength(0xfffffff0u)},
        {"length beyond the data", withLength(static_cast<std::uint32_t>(valid.size() + 100))},
        {"cut short", Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2))},
        {"text that is not XML", stateContainer("this is not xml at all")},
        {"another root",
         stateContainer("<?xml version=\"1.0\"?> <Other program=\"3\"><PARAM id=\"cutoff\" value=\"99\"/></Other>")},
        {"invalid UTF-8", stateContainer(invalidUtf8)},
        {"an overlong UTF-8 sequence", stateContainer(overlongUtf8)},
        {"a UTF-16 surrogate in UTF-8", stateContainer(surrogateUtf8)},
        {"deeply nested", stateContainer(deep)},
        {"deeply nested behind quotes and comments", stateContainer(deepQuoted)},
        {"megabytes of random bytes", noise},
        {"random bytes after the magic", noiseAfterMagic},
    };
}

} // namespace velmora::testing
