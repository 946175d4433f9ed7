// GoogleTest entry for the tests that build the processor: JUCE's message
// manager and singletons live for the whole run. The user presets of the
// person running the tests are never looked at: unless the run names a
// presets folder, it is one that does not exist.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    const auto nowhere = std::filesystem::temp_directory_path() / "velmora-tests-have-no-user-presets";
    setenv("VELMORA_PRESET_DIR", nowhere.string().c_str(), 0);
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
