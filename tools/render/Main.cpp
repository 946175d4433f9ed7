// velmora-render: renders MIDI through the Velmora synthesizer into a WAV file.
#include "RenderTool.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
#if JUCE_WINDOWS
    const bool stderrIsTerminal = _isatty(_fileno(stderr)) != 0;
#else
    const bool stderrIsTerminal = isatty(fileno(stderr)) != 0;
#endif
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return velmora::runRenderTool(args, std::cout, std::cerr, stderrIsTerminal);
}
