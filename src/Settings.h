#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The two settings files in the working directory: the bindings file, six program
// paths (one per custom key A to F), and the sensitivity file, one whole number.
// Every access opens the file by its bare name, does one read or write and closes it.

constexpr const char* BINDINGS_FILE = "paths.txt";
constexpr const char* SENSITIVITY_FILE = "slider.txt";
constexpr int DEFAULT_SENSITIVITY = 3;
constexpr int MIN_SENSITIVITY = 1;
constexpr int MAX_SENSITIVITY = 5;
constexpr int BINDING_SLOTS = 6;

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadedSettings {
    // One element per line of the bindings file, each with "\n" where the file had a
    // line end after it (not yet filled up to six).
    std::vector<std::string> paths;
    // The lines of the sensitivity file, without their line ends.
    std::vector<std::string> slider;
    int sensitivity = DEFAULT_SENSITIVITY;
};

// Load rule: reads both files, creating only a file that is missing or unreadable with
// its default content. Problems go to standard error; the result is always usable.
LoadedSettings load_settings();

// Splits text into lines; CR LF, LF and a lone CR each end a line and become "\n".
std::vector<std::string> split_lines_keeping_ends(std::string_view text);
// Reading rule of the sensitivity file, brought into 1 to 5; throws SettingsError
// when the first line holds no whole number.
int parse_sensitivity(std::string_view text);

// A replacement of one settings file: the constructor makes sure the file can be
// written (throws SettingsError with the error's text otherwise): it refuses a
// read-only file and one that is not a regular file (a FIFO, a device, a folder), and
// creates a temporary file of a unique name beside it. commit writes the content to
// the temporary file, flushes it to the disk and renames it over the old one, so a
// reader never meets a half-written file and a failed write leaves the old content
// whole; a writer destroyed without a successful commit removes the temporary file.
// A settings file that is a symbolic link stays one: the file it leads to is replaced.
class SettingsFileWriter {
public:
    explicit SettingsFileWriter(std::string file_name);
    ~SettingsFileWriter();
    SettingsFileWriter(const SettingsFileWriter&) = delete;
    SettingsFileWriter& operator=(const SettingsFileWriter&) = delete;
    void commit(std::string_view content);

private:
    std::string file_name_;
    std::string target_name_;
    std::string temporary_name_;
    bool committed_ = false;
};

// Bindings write rule: every element without its line end, then the platform's line end.
void write_bindings(const std::vector<std::string>& paths);
// The bytes that the bindings file stores for a chosen program's path, as
// stored_path_bytes gave them. Throws SettingsError when there are none (the
// platform's text encoding cannot hold the path) and when they cannot be one line of
// the file: a CR or LF would split the line, a NUL would cut it short for the reader.
std::string storable_path(const std::optional<std::string>& stored_bytes);
// The text of the sensitivity file for a value: its decimal digits, no line end.
std::string sensitivity_text(int value);

// Launch read rule: the line of the bindings file at `slot`, with only its line end
// removed. Throws SettingsError when the file cannot be read, has no such line, or the
// line holds a NUL (a program start would see the path cut short there).
std::string read_launch_path(int slot);
