// Renders the plug-in window off-screen, as a musician would first see it
// with a chord held, at the design size and at the smallest size, then with
// a few user presets: the preset menu open on the User section and the
// Save As dialog:
//   usage: velmora_editor_pictures OUTPUT_DIR
// writes OUTPUT_DIR/editor-1120x720.png, OUTPUT_DIR/editor-560x360.png,
// OUTPUT_DIR/editor-user-presets-menu.png and OUTPUT_DIR/editor-save-as.png.
// The user presets live in a folder of their own, made and removed here.
#include "editor/VelmoraEditor.h"
#include "plugin/VelmoraProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/UserPresetFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

bool writePicture(juce::Component& window, const juce::File& file)
{
    const auto image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    if (!writePng(image, file))
    {
        std::fprintf(stderr, "editor pictures: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    std::printf("wrote %s\n", file.getFullPathName().toRawUTF8());
    return true;
}

// The preset box's menu as the window's look draws it, open below the box on
// its last rows, where the User section is. The framework's own menu window
// needs a screen to measure, which an off-screen picture does not have; this
// paints the same items with the same look calls.
class MenuPicture : public juce::Component
{
public:
    MenuPicture(juce::ComboBox& boxToShow, int rowsToShow)
        : box(boxToShow)
    {
        for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();)
            items.push_back(it.getItem());
        if (items.size() > static_cast<std::size_t>(rowsToShow))
            items.erase(items.begin(), items.end() - rowsToShow);
        int height = 4;
        for (const auto& item : items)
            height += rowHeight(item);
        setSize(box.getWidth() + 40, height);
    }

    void paint(juce::Graphics& g) override
    {
        auto& look = getLookAndFeel();
        look.drawPopupMenuBackground(g, getWidth(), getHeight());
        int y = 2;
        for (const auto& item : items)
        {
            const juce::Rectangle<int> area(2, y, getWidth() - 4, rowHeight(item));
            y += area.getHeight();
            if (item.isSectionHeader)
                look.drawPopupMenuSectionHeader(g, area, item.text);
            else if (item.customComponent != nullptr)
            {
                const juce::Graphics::ScopedSaveState saved(g);
                g.setOrigin(area.getPosition());
                item.customComponent->setSize(area.getWidth(), area.getHeight());
                item.customComponent->paintEntireComponent(g, false);
            }
            else
            {
                const bool chosen = item.itemID == box.getSelectedId();
                look.drawPopupMenuItem(g, area, false, item.isEnabled, chosen, chosen, false, item.text,
                                       item.shortcutKeyDescription, nullptr, nullptr);
            }
        }
    }

private:
    int rowHeight(const juce::PopupMenu::Item& item)
    {
        int width = 0;
        int height = 0;
        getLookAndFeel().getIdealPopupMenuItemSize(item.text, false, box.getHeight(), width, height);
        return item.isSectionHeader ? height + 6 : height;
    }

    juce::ComboBox& box;
    std::vector<juce::PopupMenu::Item> items;
};

// A few sounds of a musician's own, one file that does not read, the menu
// open on them and the Save As dialog.
int renderUserPresetPictures(const juce::File& directory)
{
    const velmora::UserPresetFolder folder(velmora::UserPresetFolder::defaultLocation());
    struct Sound
    {
        const char* name;
        const char* category;
        int program;
    };
    for (const auto& sound :
         {Sound{"Glass Cathedral", "Pad", firstPresetOf("Pad")}, Sound{"basement bass", "Bass", firstPresetOf("Bass")},
          Sound{"Night Bus Lead", "Lead", firstPresetOf("Lead")}, Sound{"Radio Ghosts", "FX", firstPresetOf("FX")},
          Sound{"Winter Choir", "Choir", firstPresetOf("Choir")}})
    {
        velmora::VelmoraProcessor source;
        source.setCurrentProgram(sound.program);
        velmora::UserPreset preset = velmora::UserPreset::defaults();
        preset.name = sound.name;
        preset.category = sound.category;
        preset.values = source.currentValues();
        if (!folder.save(preset).empty())
            return 1;
    }
    juce::File(velmora::UserPresetFolder::utf8Of(folder.pathFor("Half Written"))).replaceWithText("<Velmora name=");

    velmora::VelmoraProcessor processor;
    auto editor = std::make_unique<velmora::VelmoraEditor>(processor);
    editor->presetBox.setSelectedId(velmora::UserPresetBar::kFirstUserItemId + 2, juce::sendNotificationSync);
    editor->controls[static_cast<std::size_t>(velmora::findParamIndex("cutoff"))]->knob.setValue(
        1800.0, juce::sendNotificationSync);
    editor->timerCallback();

    // The menu open on the User section, the chosen preset highlighted.
    MenuPicture menu(editor->presetBox, 16);
    editor->content.addAndMakeVisible(menu);
    menu.setTopLeftPosition(editor->presetBox.getX(), editor->presetBox.getBottom() + 2);
    const bool menuWritten = writePicture(*editor, directory.getChildFile("editor-user-presets-menu.png"));
    editor->content.removeChildComponent(&menu);
    if (!menuWritten)
        return 1;

    editor->userPresets.saveAs();
    if (auto* dialog = editor->userPresets.dialog())
        dialog->nameEditor.setText("Night Bus Lead 2", false);
    if (!writePicture(*editor, directory.getChildFile("editor-save-as.png")))
        return 1;
    return 0;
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
    return renderUserPresetPictures(directory);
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
    // Never the presets of whoever runs this.
    const auto presets = juce::File::createTempFile("velmora-picture-presets");
    setenv("VELMORA_PRESET_DIR", presets.getFullPathName().toRawUTF8(), 1);
    const int status = renderPictures(directory);
    presets.deleteRecursively();
    return status;
}
