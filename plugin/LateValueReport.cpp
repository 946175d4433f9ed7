#include "LateValueReport.h"

namespace velmora
{

LateValueReport::~LateValueReport()
{
    cancel();
}

void LateValueReport::schedule(const std::array<float, kNumParams>& positions)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        waiting = positions;
        pending = true;
        ++generation;
    }
    // Long enough for the host to have left its restore call.
    startTimer(kDelayMs);
}

void LateValueReport::cancel()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        pending = false;
        ++generation;
    }
    stopTimer();
}

bool LateValueReport::isWaiting() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return pending;
}

void LateValueReport::timerCallback()
{
    stopTimer();
    std::array<float, kNumParams> positions{};
    int mine = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!pending)
            return;
        pending = false;
        positions = waiting;
        mine = generation.load();
    }
    for (std::size_t i = 0; i < kNumParams && generation.load() == mine; ++i)
        state.getParameter(kParamSpecs[i].id)->setValueNotifyingHost(positions[i]);
}

} // namespace velmora
