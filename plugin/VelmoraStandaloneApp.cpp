// The standalone program: the plug-in in JUCE's standalone window, with its
// audio and MIDI device settings. It says on the terminal (and in the
// window) what is missing when there is no screen or no audio output,
// instead of failing without a word.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <memory>

namespace velmora
{
namespace
{

// Whether a window can be opened: on Linux, whether the X server answers.
bool screenAvailable()
{
#if JUCE_LINUX || JUCE_BSD
    juce::DynamicLibrary x11;
    if (!x11.open("libX11.so.6"))
        return false;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(x11.getFunction("XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay>(x11.getFunction("XCloseDisplay"));
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return false;
    void* display = openDisplay(nullptr);
    if (display == nullptr)
        return false;
    closeDisplay(display);
#endif
    return true;
}

// A strip across the top of the window for as long as no audio device is
// open, saying why the keyboard is silent and where to choose a device;
// looked at twice a second, so that it goes once a device works.
class NoAudioNotice : public juce::Component, private juce::Timer
{
public:
    explicit NoAudioNotice(juce::StandaloneFilterWindow& windowToWatch)
        : window(windowToWatch)
    {
        setInterceptsMouseClicks(false, false);
        startTimer(500);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xe0400c18));
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(kText, getLocalBounds().reduced(10, 0), juce::Justification::centred, true);
    }

    static constexpr const char* kText = "No audio output: choose a device under Options";

    // Shows or hides the strip and lays it over the top of its parent.
    void update()
    {
        const bool silent = window.getDeviceManager().getCurrentAudioDevice() == nullptr;
        setVisible(silent);
        if (auto* parent = getParentComponent(); silent && parent != nullptr)
        {
            setBounds(0, 0, parent->getWidth(), 28);
            toFront(false);
        }
    }

private:
    void timerCallback() override { update(); }

    juce::StandaloneFilterWindow& window;
};

class VelmoraStandaloneApp : public juce::JUCEApplication
{
public:
    VelmoraStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override
    {
        return JucePlugin_Name;
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        if (!screenAvailable())
        {
            std::fprintf(stderr, "Velmora: no screen to open the window on (no X display: is DISPLAY set and the X "
                                 "server running?). To render without a screen, use velmora-render.\n");
            setApplicationReturnValue(1);
            quit();
            return;
        }

        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName() + " " + getApplicationVersion(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
        mainWindow->setVisible(true);

        if (mainWindow->getDeviceManager().getCurrentAudioDevice() == nullptr)
            std::fprintf(stderr,
                         "Velmora: No audio output could be opened: no JACK server is running and no ALSA playback "
                         "device is free. Velmora stays silent until a device is chosen under Options > Audio/MIDI "
                         "Settings.\n");
        // Shown in the window for as long as there is no device.
        if (auto* content = mainWindow->getContentComponent())
        {
            notice = std::make_unique<NoAudioNotice>(*mainWindow);
            content->addChildComponent(*notice);
            notice->update();
        }
    }

    void shutdown() override
    {
        notice = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<NoAudioNotice> notice;
};

} // namespace
} // namespace velmora

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new velmora::VelmoraStandaloneApp();
}
