#pragma once

#include "plugin/VelmoraProcessor.h"

namespace velmora::testing
{

// Sets the processor's parameter with this id to a value in the parameter's
// own unit (hertz, a choice's index, ...), through the parameter as a host
// moves it.
inline void setPlainById(VelmoraProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

} // namespace velmora::testing
