#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace velmora
{

// The built VST3 bundle: VELMORA_VST3_BUNDLE from the environment, or the
// path the build compiled in.
inline juce::File vst3BundlePath()
{
    if (const char* fromEnvironment = std::getenv("VELMORA_VST3_BUNDLE"))
        return juce::File(fromEnvironment);
    return juce::File(VELMORA_VST3_BUNDLE);
}

// The library inside the bundle, where the platform's hosts look for it.
inline juce::File vst3InnerModule(const juce::File& bundle)
{
#if JUCE_WINDOWS
    return bundle.getChildFile("Contents/x86_64-win").getChildFile(bundle.getFileName());
#elif JUCE_LINUX
    return bundle.getChildFile("Contents/x86_64-linux").getChildFile(bundle.getFileNameWithoutExtension() + ".so");
#else
    return bundle.getChildFile("Contents/MacOS").getChildFile(bundle.getFileNameWithoutExtension());
#endif
}

} // namespace velmora
