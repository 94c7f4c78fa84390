#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// A fresh folder that becomes the working directory while it lives, so code that opens
// its files by bare name works on files of the test's own.
class TempWorkingDir {
public:
    TempWorkingDir() : previous_(std::filesystem::current_path())
    {
        std::string name = (std::filesystem::temp_directory_path() / "vantaloo-test-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a folder for the test");
        path_ = name;
        std::filesystem::current_path(path_);
    }
    ~TempWorkingDir()
    {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempWorkingDir(const TempWorkingDir&) = delete;
    TempWorkingDir& operator=(const TempWorkingDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
