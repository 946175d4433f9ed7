#pragma once

#include "params/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <mutex>

namespace velmora
{

// A host that picks a program from a thread other than the message thread
// and then restores a state (one reopening a project does) would have the
// program's values reach it after the state's: the framework holds reports
// made on such a thread until the next block and drops those made while a
// state is restored. The restored values are therefore reported once more,
// a moment after the restore and on the message thread, so that the host
// ends up with them. A program chosen or a state restored meanwhile cancels
// the report.
class LateValueReport : private juce::Timer
{
public:
    static constexpr int kDelayMs = 50;

    explicit LateValueReport(juce::AudioProcessorValueTreeState& parameters)
        : state(parameters)
    {
    }
    ~LateValueReport() override;

    // Reports these travel positions (row i of kParamSpecs) kDelayMs from now,
    // replacing a report still waiting. Any thread.
    void schedule(const std::array<float, kNumParams>& positions);

    // Drops a report still waiting, and stops one being made. Any thread.
    void cancel();

    bool isWaiting() const;

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& state;
    mutable std::mutex lock;
    std::array<float, kNumParams> waiting{};
    bool pending = false;
    std::atomic<int> generation{0};

    JUCE_DECLARE_NON_COPYABLE(LateValueReport)
};

} // namespace velmora
