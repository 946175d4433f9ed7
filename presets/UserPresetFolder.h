#pragma once

#include "UserPresetFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora
{

// A file in the folder that is not listed, and why.
struct SkippedPresetFile
{
    std::string fileName;
    std::string reason;
};

// What the folder holds: the presets that read, by name without regard to
// case, and the files left out, by file name.
struct UserPresetListing
{
    std::vector<UserPreset> presets;
    std::vector<SkippedPresetFile> skipped;
};

// The folder of user presets: one .vmpreset file per sound, its name the
// preset's name. Sub-folders are not searched, and nothing is written
// outside the folder. Every write goes to a hidden temporary file beside the
// target first and takes the target's name only once it is complete.
// Operations that can fail give back the reason in one line ("" when they
// succeeded) and leave the folder as it was.
class UserPresetFolder
{
public:
    static constexpr std::size_t kMaxNameLength = 64;

    explicit UserPresetFolder(std::filesystem::path location);

    // VELMORA_PRESET_DIR when it is set; else $XDG_DATA_HOME/Velmora/Presets
    // (~/.local/share/Velmora/Presets without it) on Linux and
    // %APPDATA%\Velmora\Presets on Windows.
    static std::filesystem::path defaultLocation();

    const std::filesystem::path& location() const { return folder; }

    // Why a name cannot be a preset's ("" when it can): empty, longer than 64
    // characters, not UTF-8, a character a file name cannot hold or a path
    // separator, "..", a leading dot, a trailing dot or space, or a name the
    // system keeps for a device (CON, NUL, COM1, ...).
    static std::string checkName(std::string_view name);

    // Where the preset of that name lives.
    std::filesystem::path pathFor(std::string_view name) const;

    // A stamp that changes when a file is added, removed or replaced (none
    // while the folder does not exist).
    std::optional<std::int64_t> stamp() const;

    UserPresetListing list() const;

    // The name of a listed preset that equals this one but for letter case,
    // or nothing.
    std::optional<std::string> existingName(std::string_view name) const;

    // The preset of that name, or why it cannot be read.
    UserPresetFile::Reading load(std::string_view name) const;

    // Writes the preset under its name (replacing a file of that name) and
    // makes the folder first if there is none.
    std::string save(const UserPreset& preset) const;

    std::string remove(std::string_view name) const;

    // Gives a preset a new name, inside the file too.
    std::string rename(std::string_view from, std::string_view to) const;

    // Copies a .vmpreset file from elsewhere into the folder under its file
    // name, after reading it as a preset; a name already taken is refused.
    std::string import(const std::filesystem::path& source) const;

    // Writes a preset to any path (the only write that leaves the folder).
    static std::string exportTo(const UserPreset& preset, const std::filesystem::path& target);

    // Writes bytes to a hidden temporary file beside the target and renames
    // it to the target once complete. beforeRename, when given, sees the
    // finished temporary file and may stop the write (false), as a crash
    // would: the target is then untouched and the temporary file removed.
    static std::string writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                       const std::function<bool(const std::filesystem::path&)>& beforeRename = {});

    // The file's bytes or why they cannot be read (at most kMaxBytes + 1).
    static std::optional<std::string> readFile(const std::filesystem::path& file, std::string& problem);

    // A path from UTF-8 text and back.
    static std::filesystem::path pathFromUtf8(std::string_view text);
    static std::string utf8Of(const std::filesystem::path& path);

private:
    std::filesystem::path folder;
};

} // namespace velmora
