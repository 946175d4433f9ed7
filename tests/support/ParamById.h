#pragma once

#include "engine/SynthEngine.h"
#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace velmora::testing
{

// Tests that pin what a parameter does reach it by its id and its choices by
// their names, as a host or a preset does, never through the engine's own
// slot or mode constants: a slot or mode that is numbered wrongly then shows.

// Row of the parameter with this id (a failure, and row 0, when there is none).
inline std::size_t rowOf(std::string_view id)
{
    const int row = findParamIndex(id);
    EXPECT_GE(row, 0) << "no parameter " << id;
    return row < 0 ? 0u : static_cast<std::size_t>(row);
}

// Value of the choice called `name` in the row `id`: its position in the
// row's list of names.
inline float choiceValue(std::string_view id, std::string_view name)
{
    const ParamSpec& spec = kParamSpecs[rowOf(id)];
    if (spec.choices == nullptr)
    {
        ADD_FAILURE() << id << " has no choices";
        return 0.0f;
    }
    std::string_view rest = spec.choices;
    for (int index = 0;; ++index)
    {
        const std::size_t bar = rest.find('|');
        if (rest.substr(0, bar) == name)
            return static_cast<float>(index);
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    ADD_FAILURE() << id << " has no choice " << name;
    return 0.0f;
}

inline void setById(SynthEngine& engine, std::string_view id, float value)
{
    engine.setParameter(rowOf(id), value);
}

using IdValues = std::initializer_list<std::pair<std::string_view, float>>;

inline void setById(SynthEngine& engine, IdValues values)
{
    for (const auto& [id, value] : values)
        setById(engine, id, value);
}

// One plain voice straight to the output: oscillator 1 alone, no modulation,
// no pitch drift, the filter envelope, key and velocity tracking off, an
// organ-like amplitude envelope and every effect off, the output 18 dB down so
// that the output stage stays in its linear range.
inline void setPlainDryVoice(SynthEngine& engine)
{
    setById(engine,
            {{"o2level", 0.0f}, {"sub", 0.0f},  {"noise", 0.0f}, {"ring", 0.0f}, {"fm", 0.0f},      {"drift", 0.0f},
             {"lpitch", 0.0f},  {"lpw", 0.0f},  {"lfilt", 0.0f}, {"fenv", 0.0f}, {"fkey", 0.0f},    {"fvel", 0.0f},
             {"fdrive", 0.0f},  {"reso", 0.0f}, {"aa", 0.001f},  {"as", 1.0f},   {"ar", 0.01f},     {"crush", 0.0f},
             {"tape", 0.0f},    {"ens", 0.0f},  {"dmix", 0.0f},  {"rmix", 0.0f}, {"volume", -18.0f}});
    setById(engine, "unison", choiceValue("unison", "1"));
}

} // namespace velmora::testing
