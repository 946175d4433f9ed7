#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmora
{

// A small dialog drawn inside the window over a dimmed backdrop (a plug-in
// window cannot rely on windows of its own): a title, a line of text and,
// when asked for, a name field and a category box, with an OK and a Cancel
// button. Return confirms and Escape cancels. The dialog takes itself off
// its parent after either, then calls onClose; its owner deletes it later.
class PresetDialog : public juce::Component
{
public:
    struct Settings
    {
        juce::String title;
        juce::String message;
        juce::String okText = "OK";
        juce::String cancelText = "Cancel"; // empty: no Cancel button
        bool asksForName = false;
        juce::String name;
        bool asksForCategory = false;
        juce::String category;
    };

    // ok is false after Cancel; name and category are what the fields hold.
    using Close = std::function<void(bool ok, const juce::String& name, const juce::String& category)>;

    PresetDialog(const Settings& settings, Close onClose);

    // Shows the dialog over the whole of the parent.
    void showOver(juce::Component& parent);

    void confirm();
    void cancel();

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    juce::Label titleLabel;
    juce::Label messageLabel;
    juce::TextEditor nameEditor;
    juce::ComboBox categoryBox;
    juce::TextButton okButton;
    juce::TextButton cancelButton;

    juce::Rectangle<int> panelArea() const;

private:
    void close(bool ok);

    Settings settings;
    Close onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetDialog)
};

} // namespace velmora
