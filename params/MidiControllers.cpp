#include "MidiControllers.h"

#include <algorithm>

namespace velmora
{

bool isLearnableController(int controller) noexcept
{
    if (controller < 0 || controller > 127)
        return false;
    switch (controller)
    {
    case 0:
    case 1:
    case 6:
    case 32:
    case 38:
    case 64:
        return false;
    default:
        return !(controller >= 96 && controller <= 101) && controller < 120;
    }
}

int choiceCount(const ParamSpec& spec) noexcept
{
    if (!spec.isChoice())
        return 0;
    int count = 1;
    for (const char* c = spec.choices; *c != '\0'; ++c)
        count += *c == '|' ? 1 : 0;
    return count;
}

float controllerPosition(const ParamSpec& spec, int value) noexcept
{
    const int clamped = std::clamp(value, 0, 127);
    if (!spec.isChoice())
        return static_cast<float>(clamped) / 127.0f;
    const int count = choiceCount(spec);
    if (count < 2)
        return 0.0f;
    const int index = clamped * count / 128;
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

} // namespace velmora
