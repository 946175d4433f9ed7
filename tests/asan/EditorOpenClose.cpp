// Opens and closes the plug-in window 100 times while the audio thread
// renders, the host automates parameters from a thread of its own and keys
// are played on the on-screen keyboard. Built under AddressSanitizer: any
// leak, use after free or overflow fails the run.
#include "editor/VelmoraEditor.h"
#include "plugin/VelmoraProcessor.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{

constexpr int kOpenings = 100;
constexpr int kBlockSize = 256;

int run()
{
    velmora::VelmoraProcessor processor;
    processor.prepareToPlay(48000.0, kBlockSize);
    std::atomic<bool> running{true};

    std::thread audio(
        [&processor, &running]
        {
            juce::AudioBuffer<float> buffer(2, kBlockSize);
            juce::MidiBuffer midi;
            for (int block = 0; running.load(); ++block)
            {
                midi.clear();
                if (block % 40 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 36 + (block / 40) % 36, 0.8f), 0);
                if (block % 40 == 20)
                    midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
                processor.processBlock(buffer, midi);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });

    // Host automation: the attachments get their updates from this thread.
    std::thread automation(
        [&processor, &running]
        {
            auto* cutoff = processor.valueTreeState.getParameter("cutoff");
            auto* lfoSync = processor.valueTreeState.getParameter("lsync");
            auto* arp = processor.valueTreeState.getParameter("arp");
            for (int step = 0; running.load(); ++step)
            {
                cutoff->setValueNotifyingHost(static_cast<float>(step % 100) / 100.0f);
                lfoSync->setValueNotifyingHost(step % 2 == 0 ? 0.0f : 0.5f);
                arp->setValueNotifyingHost(step % 3 == 0 ? 0.0f : 0.4f);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    auto* messages = juce::MessageManager::getInstance();
    for (int i = 0; i < kOpenings; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        auto* window = dynamic_cast<velmora::VelmoraEditor*>(editor.get());
        if (window == nullptr)
        {
            std::fprintf(stderr, "editor asan: opening %d gave no window\n", i);
            running = false;
            audio.join();
            automation.join();
            return 1;
        }
        processor.keyboardState.noteOn(1, 60 + i % 12, 0.7f);
        window->setSize(i % 2 == 0 ? 1120 : 560, i % 2 == 0 ? 720 : 360);
        messages->runDispatchLoopUntil(10);
        window->timerCallback();
        (void)window->createComponentSnapshot(window->getLocalBounds());
        if (i % 10 == 0)
            window->nextButton.onClick();
        processor.keyboardState.noteOff(1, 60 + i % 12, 0.0f);
        // As the host's wrapper does when the window closes.
        processor.editorBeingDeleted(editor.get());
        editor.reset();
        messages->runDispatchLoopUntil(2);
    }

    running = false;
    audio.join();
    automation.join();
    messages->runDispatchLoopUntil(20);
    std::printf("editor asan: opened and closed the window %d times while audio rendered\n", kOpenings);
    return 0;
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    return run();
}
