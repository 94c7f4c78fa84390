#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

// A fresh folder that becomes the working directory while it lives, so code that opens
// its files by bare name works on files of the test's own.
class TempWorkingDir {
public:
    TempWorkingDir()
        : previous_(std::filesystem::current_path()),
          path_(std::filesystem::temp_directory_path() /
                ("vantaloo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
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
    static int& counter()
    {
        static int next = 0;
        return next;
    }

    std::filesystem::path previous_;
    std::filesystem::path path_;
};
