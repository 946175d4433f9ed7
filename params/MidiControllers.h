#pragma once

#include "params/ParamSpec.h"

namespace velmora
{

// Whether a musician may bind a MIDI controller to a parameter. Controllers
// that MIDI or the synthesizer already give a meaning are never bound: bank
// select (0, 32), the mod wheel (1), data entry and the parameter numbers it
// writes (6, 38, 96..101), sustain (64) and the channel mode messages
// (120..127); nor is anything outside 0..127.
bool isLearnableController(int controller) noexcept;

// The travel position 0..1 a bound controller's value 0..127 (limited to that
// range) puts a parameter at: linear over the travel, and for a choice of k
// items the item value * k / 128 (truncated), at that item's own position.
float controllerPosition(const ParamSpec& spec, int value) noexcept;

// How many items a choice row has; 0 for a real-valued row.
int choiceCount(const ParamSpec& spec) noexcept;

} // namespace velmora
