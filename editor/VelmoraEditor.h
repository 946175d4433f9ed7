#pragma once

#include "EditRecorder.h"
#include "PresetBox.h"
#include "UserPresetBar.h"
#include "VelmoraLook.h"
#include "params/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <memory>
#include <vector>

namespace velmora
{

class VelmoraProcessor;

// Size of the design every position below is given in; the window scales it
// uniformly.
inline constexpr int kDesignWidth = 1120;
inline constexpr int kDesignHeight = 720;

// The section panels in display order; each name is a group of the parameter
// table.
inline constexpr std::array<const char*, 12> kSectionNames = {
    "OSC 1", "OSC 2", "MIX", "FILTER", "FILTER ENV", "AMP ENV", "LFO", "VOICE", "ARP", "COLOUR", "DELAY", "REVERB"};

// The plug-in window: header with level dot, preset bar, twelve panels of
// controls and a playable keyboard. It talks to the parameters, the keyboard
// state, the output level and the program interface, never to the engine.
class VelmoraEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // One cell of the window: a parameter's name over a knob with its value
    // line, or over a choice box, bound to the parameter both ways.
    class Control : public juce::Component
    {
    public:
        Control(juce::AudioProcessorValueTreeState& state, const ParamSpec& spec);
        ~Control() override;

        void resized() override;

        const ParamSpec& spec;
        juce::Label nameLabel;
        juce::Label valueLabel;
        juce::Slider knob;
        juce::ComboBox choiceBox;
        juce::RangedAudioParameter* parameter = nullptr; // knobs only
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> choiceAttachment;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Control)
    };

    struct Section
    {
        juce::String name;
        std::vector<Control*> controls; // not owned, in table order
        juce::Rectangle<int> bounds;    // design coordinates
    };

    explicit VelmoraEditor(VelmoraProcessor& processor);
    ~VelmoraEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // One tick of the 33 ms timer: level dot, preset box, dependent enabling.
    void timerCallback() override;

    // The level dot's area in window pixels at the current scale.
    juce::Rectangle<int> levelIndicatorArea() const;

    VelmoraProcessor& velmoraProcessor;
    VelmoraLook look;
    juce::Component content;
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<Section> sections;
    PresetBox presetBox;
    juce::TextButton prevButton{"<"};
    juce::TextButton nextButton{">"};
    juce::MidiKeyboardComponent keyboard;
    juce::TooltipWindow tooltipWindow;
    EditRecorder editRecorder;
    UserPresetBar userPresets;
    float shownPeak = 0.0f;
    int shownProgram = -1;

private:
    void fillPresetBar();
    void choosePreset(int program);
    void layoutControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoraEditor)
};

} // namespace velmora
