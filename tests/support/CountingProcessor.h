#pragma once

#include "plugin/VelmoraProcessor.h"

namespace velmora::testing
{

// The processor, counting the preset choices that reach it.
class CountingProcessor : public VelmoraProcessor
{
public:
    void setCurrentProgram(int index) override
    {
        ++programChoices;
        VelmoraProcessor::setCurrentProgram(index);
    }
    int programChoices = 0;
};

} // namespace velmora::testing
