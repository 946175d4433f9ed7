#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing
{

using Bytes = std::vector<std::uint8_t>;

// The saved form around any XML text: magic, length, text, a trailing 0.
Bytes stateContainer(const std::string& text);

// A hand-written state, as another version or another tool might write it,
// with the program and the values it must read as.
struct ForgivingState
{
    const char* what;
    std::string xml; // behind the usual XML declaration
    int program;
    std::vector<std::pair<const char*, float>> expected;
};

// Well-formed states read forgivingly; each checked by the state codec and
// by the processor.
std::vector<ForgivingState> forgivingStates();

struct RefusedState
{
    const char* what;
    Bytes bytes;
};

// Bytes that are not our state, made around the bytes of a valid one: each
// must be refused whole, by the codec and by the processor.
std::vector<RefusedState> refusedStates(const Bytes& valid);

} // namespace velmora::testing
