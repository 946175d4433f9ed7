// The release's version is written once, in the project line of the top
// CMakeLists.txt; the plug-in formats, the standalone program, the window and
// velmora-render all show that one.
#include "RenderTool.h"
#include "editor/VelmoraEditor.h"
#include "plugin/VelmoraProcessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace velmora
{
namespace
{

std::string projectVersion()
{
    std::ifstream file(VELMORA_PROJECT_FILE);
    std::stringstream text;
    text << file.rdbuf();
    const std::string contents = text.str();
    std::smatch match;
    if (!std::regex_search(contents, match, std::regex(R"(project\(Velmora VERSION ([0-9]+)\.([0-9]+)\.([0-9]+)[ )])")))
        return {};
    return match[1].str() + "." + match[2].str() + "." + match[3].str();
}

TEST(Version, EveryPartShowsTheProjectVersion)
{
    const std::string version = projectVersion();
    ASSERT_FALSE(version.empty()) << "no project(Velmora VERSION x.y.z) in " << VELMORA_PROJECT_FILE;

    // What the VST3 class, the LV2 description and the standalone program report.
    EXPECT_EQ(std::string(JucePlugin_VersionString), version);
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch), 3);
    EXPECT_EQ(JucePlugin_VersionCode, (major << 16) | (minor << 8) | patch);

    std::ostringstream out, err;
    EXPECT_EQ(runRenderTool({"--version"}, out, err, false), 0);
    EXPECT_EQ(out.str(), "velmora-render " + version + "\n");
    EXPECT_EQ(err.str(), "");

    VelmoraProcessor processor;
    VelmoraEditor editor(processor);
    EXPECT_EQ(editor.versionLabel.getText().toStdString(), "v" + version);
    EXPECT_TRUE(editor.versionLabel.isVisible());
    EXPECT_TRUE(editor.content.getLocalBounds().contains(editor.versionLabel.getBounds()));
}

TEST(Version, TheVersionOptionEndsTheArgumentsLikeHelp)
{
    std::ostringstream out, err;
    EXPECT_EQ(runRenderTool({"--version", "--out"}, out, err, false), 0);
    EXPECT_EQ(out.str().rfind("velmora-render ", 0), 0u);
    EXPECT_EQ(err.str(), "");
}

} // namespace
} // namespace velmora
