#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace velmora::testing
{

// A fresh folder under the system's temporary folder, removed with
// everything in it at the end of the test.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::random_device seed;
        path = std::filesystem::temp_directory_path() /
               ("velmora-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path path;
};

// An environment variable set (or unset, with nothing) for the life of the
// object, then put back as it was.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::string variableName, const std::optional<std::string>& value)
        : name(std::move(variableName))
    {
        if (const char* old = std::getenv(name.c_str()))
            previous = old;
        apply(value);
    }
    ~ScopedEnvironment() { apply(previous); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const std::optional<std::string>& value)
    {
#if defined(_WIN32)
        _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
#endif
    }

    std::string name;
    std::optional<std::string> previous;
};

} // namespace velmora::testing
