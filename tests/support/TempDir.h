#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

// A folder of the temporary folder's that did not exist before: `stem` and a random number.
inline std::filesystem::path fresh_temporary_folder(const std::string& stem)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = std::filesystem::temp_directory_path() / (stem + std::to_string(random()));
        if (std::filesystem::create_directory(name))
            return name;
    }
    throw std::runtime_error("cannot make a folder for the test");
}

// A fresh folder that becomes the working directory while it lives, so code that opens
// its files by bare name works on files of the test's own.
class TempWorkingDir {
public:
    TempWorkingDir() : previous_(std::filesystem::current_path()), path_(fresh_temporary_folder("vantaloo-test-"))
    {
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
