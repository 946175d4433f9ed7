#pragma once

#include "Vst3HostObjects.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <string>
#include <vector>

namespace velmora::validation
{

// The built bundle, loaded once for the whole program through the entry
// points a host calls, and its factory.
class Vst3Module
{
public:
    static Vst3Module& get();
    // Calls the module's exit entry point; the program does this last.
    static void unload();

    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID componentClass{};
    Steinberg::TUID controllerClass{};
    std::string error;
};

// One instance of the plug-in as a host holds it: the component and its
// audio processor, the edit controller, the two connected to each other.
class Vst3Instance
{
public:
    Vst3Instance();
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool valid() const noexcept { return processor != nullptr && controller != nullptr; }

    Steinberg::tresult setup(double sampleRate, int maxBlock, Steinberg::int32 mode = Steinberg::Vst::kRealtime);
    // setActive and setProcessing, in the order hosts call them.
    void start();
    void stop();
    bool running() const noexcept { return active; }

    Steinberg::tresult process(Steinberg::Vst::ProcessData& data);

    std::vector<char> saveState();
    Steinberg::tresult restoreState(const std::vector<char>& bytes);

    // The parameter's host id by its title ("Filter Cutoff"), or -1.
    long idByTitle(const std::string& title) const;
    // The parameter through which a MIDI controller of a channel arrives
    // (VST3 events carry no controllers), or -1.
    long controllerParam(int channel, Steinberg::Vst::CtrlNumber controllerNumber) const;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IMidiMapping* midiMapping = nullptr;

    std::vector<Steinberg::Vst::ParameterInfo> parameters;
    // Automatable parameters other than the bypass and the program.
    std::vector<Steinberg::Vst::ParamID> automatable;
    Steinberg::Vst::ParamID programParam = 0;
    Steinberg::Vst::ParamID bypassParam = 0;

private:
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool active = false;
};

// The plug-in's own saved values, by parameter id ("cutoff"), read from the
// bytes getState wrote: the framework's XML container, with whatever the
// framework appends after it left alone. Empty when the bytes hold none.
std::vector<std::pair<std::string, std::string>> savedValues(const std::vector<char>& bytes);
// The saved "program" attribute, or -1.
int savedProgram(const std::vector<char>& bytes);

} // namespace velmora::validation
