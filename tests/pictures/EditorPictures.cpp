// Renders the plug-in window off-screen, as a musician would first see it
// with a chord held, at the design size and at the smallest size:
//   usage: velmora_editor_pictures OUTPUT_DIR
// writes OUTPUT_DIR/editor-1120x720.png and OUTPUT_DIR/editor-560x360.png.
#include "editor/VelmoraEditor.h"
#include "plugin/VelmoraProcessor.h"
#include "presets/FactoryPresets.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

int firstPresetOf(const char* category)
{
    const auto& bank = velmora::getFactoryPresets();
    for (std::size_t i = 0; i < bank.size(); ++i)
        if (std::strcmp(bank[i].category, category) == 0)
            return static_cast<int>(i);
    return 0;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    if (!stream.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, stream);
}

int renderPictures(const juce::File& directory)
{
    velmora::VelmoraProcessor processor;
    processor.setCurrentProgram(firstPresetOf("Pad"));
    processor.prepareToPlay(48000.0, 512);

    // A held chord lights its keys and, after a few blocks, the level dot.
    for (const int note : {48, 55, 60, 63, 67})
        processor.keyboardState.noteOn(1, note, 0.8f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        midi.clear();
        processor.processBlock(buffer, midi);
    }

    auto editor = std::make_unique<velmora::VelmoraEditor>(processor);
    editor->timerCallback();

    struct Size
    {
        int width;
        int height;
    };
    for (const auto size : {Size{1120, 720}, Size{560, 360}})
    {
        editor->setSize(size.width, size.height);
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        const auto file =
            directory.getChildFile("editor-" + juce::String(size.width) + "x" + juce::String(size.height) + ".png");
        if (image.getWidth() != size.width || image.getHeight() != size.height || !writePng(image, file))
        {
            std::fprintf(stderr, "editor pictures: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf("wrote %s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: velmora_editor_pictures OUTPUT_DIR\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!directory.isDirectory())
    {
        std::fprintf(stderr, "editor pictures: no such folder: %s\n", argv[1]);
        return 2;
    }
    return renderPictures(directory);
}
