#pragma once

#include <juce_events/juce_events.h>

// The framework's own dispatcher for one message of the message queue. The
// public loop that runs for a given time is built only where modal loops are
// allowed, which a plug-in's build turns off, so the function behind it is
// declared here (it moved into the detail namespace in version 8).
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
namespace detail
{
using juce::dispatchNextMessageOnSystemQueue;
}
} // namespace juce
#endif

namespace velmora::testing
{

// Runs the messages posted to the message thread (timer callbacks, async
// updates) for the given time; the calling thread must be the message thread,
// as a test's main thread is.
inline void runMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

} // namespace velmora::testing
