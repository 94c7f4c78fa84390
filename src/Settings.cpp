#include "Settings.h"

#include "Escaping.h"
#include "Log.h"
#include "SettingsFilesPlatform.h"
#include "Text.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* UNBOUND_ENTRY = "~";
// How much of a file's text an error shows.
constexpr std::size_t SHOWN_BYTES = 40;
// As many links as the system itself follows before it gives up on a loop.
constexpr int MAX_LINK_HOPS = 40;

[[noreturn]] void throw_write_failure(const std::string& file_name, const std::string& reason)
{
    throw SettingsError("Cannot write " + file_name + ": " + reason);
}

std::string_view without_line_end(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

std::string_view first_line(std::string_view text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string bindings_file_content(const std::vector<std::string>& paths)
{
    std::string content;
    for (const std::string& element : paths) {
        content += without_line_end(element);
        content += PLATFORM_LINE_END;
    }
    return content;
}

std::string default_bindings_content()
{
    return bindings_file_content(std::vector<std::string>(BINDING_SLOTS, UNBOUND_ENTRY));
}

void replace_file(const std::string& file_name, std::string_view content)
{
    SettingsFileWriter writer(file_name);
    writer.commit(content);
}

bool exists_but_not_regular(const std::string& file_name)
{
    std::error_code ignored;
    const fs::file_status status = fs::status(file_name, ignored);
    return fs::exists(status) && !fs::is_regular_file(status);
}

// Load rule for one file: its text as it is, or, when it cannot be read, the default
// content, which then also replaces the file. When even that fails the program goes on
// with the default in memory. So does it when the name is taken by something that is
// not a regular file (a FIFO, a device, a folder): that is the user's, and stays.
std::string read_or_create(const std::string& file_name, const std::string& default_content)
{
    try {
        return read_whole_file(file_name);
    } catch (const SettingsError& error) {
        if (exists_but_not_regular(file_name)) {
            error_line(std::string(error.what()) + "; the default settings are used");
            return default_content;
        }
        // A missing file is the normal first start; anything else is worth a line.
        std::error_code ignored;
        if (fs::exists(file_name, ignored))
            error_line(error.what());
    }
    try {
        replace_file(file_name, default_content);
    } catch (const SettingsError& error) {
        error_line(std::string(error.what()) + "; the default settings are used");
    }
    return default_content;
}

std::string custom_key_name(int slot)
{
    return std::string("custom key ") + static_cast<char>('A' + slot);
}

// The file that a write of `file_name` replaces: the file itself, or, for a symbolic
// link, the file at the end of the links, so that the link stays in place.
std::string write_target(const std::string& file_name)
{
    fs::path path = file_name;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            return path.string();
        const fs::path next = fs::read_symlink(path, error);
        if (error)
            throw_write_failure(file_name, error.message());
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw_write_failure(file_name, "too many levels of symbolic links");
}

// What a line of the bindings file cannot hold, named for the user.
std::string_view unstorable_character(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return "a NUL byte";
    if (path.find_first_of("\r\n") != std::string_view::npos)
        return "a line break";
    return {};
}

// Creates a new empty file of a unique name beside `target` (in its folder, the name
// starting with the target's) and gives its name: two writers never share one.
std::string create_temporary_file_beside(const std::string& target)
{
    constexpr int attempts = 100;
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string name = target + ".tmp-";
        for (int i = 0; i < 8; ++i)
            name += letters[pick(random)];
        if (create_new_file(name))
            return name;
    }
    throw SettingsError(target + ".tmp-*: every name tried exists already");
}

}  // namespace

LoadedSettings load_settings()
{
    LoadedSettings settings;
    settings.paths =
        split_lines_keeping_ends(read_or_create(BINDINGS_FILE, default_bindings_content()));

    const std::string slider_text =
        read_or_create(SENSITIVITY_FILE, sensitivity_text(DEFAULT_SENSITIVITY));
    for (const std::string& line : split_lines_keeping_ends(slider_text))
        settings.slider.emplace_back(without_line_end(line));
    try {
        settings.sensitivity = parse_sensitivity(slider_text);
    } catch (const SettingsError& error) {
        error_line(std::string(error.what()) + "; the sensitivity is " +
                   sensitivity_text(DEFAULT_SENSITIVITY));
    }
    return settings;
}

std::vector<std::string> split_lines_keeping_ends(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line.push_back(c);
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        line.push_back('\n');
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

int parse_sensitivity(std::string_view text)
{
    const std::string_view number = strip(first_line(text));
    const std::optional<SignedDecimal> sensitivity = signed_decimal(number);
    if (!sensitivity)
        throw SettingsError(std::string(SENSITIVITY_FILE) + " holds no whole number: " +
                            quoted_bytes(number, SHOWN_BYTES));
    // Any number of digits is taken, and clamped like any other value outside 1 to 5.
    return static_cast<int>(std::clamp<std::int64_t>(sensitivity->value, MIN_SENSITIVITY, MAX_SENSITIVITY));
}

SettingsFileWriter::SettingsFileWriter(std::string file_name)
    : file_name_(std::move(file_name)), target_name_(write_target(file_name_))
{
    if (exists_but_not_regular(target_name_))
        throw_write_failure(file_name_, "not a regular file");
    if (is_write_protected(target_name_))
        throw_write_failure(file_name_, "the file is read-only");
    // The replacement is written beside the file it replaces, so the rename that puts
    // it in place stays within one file system and is atomic.
    try {
        temporary_name_ = create_temporary_file_beside(target_name_);
    } catch (const SettingsError& error) {
        throw_write_failure(file_name_, error.what());
    }
}

SettingsFileWriter::~SettingsFileWriter()
{
    if (committed_)
        return;
    std::error_code ignored;
    fs::remove(temporary_name_, ignored);
}

void SettingsFileWriter::commit(std::string_view content)
{
    try {
        // The replacement keeps the access rights that the user gave the file.
        std::error_code ignored;
        const auto old_status = fs::status(target_name_, ignored);
        if (fs::exists(old_status))
            fs::permissions(temporary_name_, old_status.permissions());
        write_whole_file_synced(temporary_name_, content);
        move_into_place(temporary_name_, target_name_);
    } catch (const SettingsError& error) {
        throw_write_failure(file_name_, error.what());
    } catch (const fs::filesystem_error& error) {
        throw_write_failure(file_name_, error.code().message());
    }
    committed_ = true;
}

void write_bindings(const std::vector<std::string>& paths)
{
    replace_file(BINDINGS_FILE, bindings_file_content(paths));
}

std::string storable_path(const std::optional<std::string>& stored_bytes)
{
    const std::string_view character =
        stored_bytes ? unstorable_character(*stored_bytes) : "a character that the system's text encoding lacks";
    if (!character.empty())
        throw SettingsError("The chosen file's name holds " + std::string(character) + ", which " +
                            BINDINGS_FILE + " cannot hold; the binding is not changed");
    return *stored_bytes;
}

std::string sensitivity_text(int value) { return std::to_string(value); }

std::string read_launch_path(int slot)
{
    if (slot < 0 || slot >= BINDING_SLOTS)
        throw SettingsError("There is no custom key slot " + std::to_string(slot));
    std::string text;
    try {
        text = read_whole_file(BINDINGS_FILE);
    } catch (const SettingsError& error) {
        throw SettingsError("No program for " + custom_key_name(slot) + ": " + error.what());
    }
    const std::vector<std::string> lines = split_lines_keeping_ends(text);
    if (static_cast<size_t>(slot) >= lines.size())
        throw SettingsError(std::string(BINDINGS_FILE) + " has no line for " +
                            custom_key_name(slot));
    const std::string_view path = without_line_end(lines[slot]);
    if (path.find('\0') != std::string_view::npos)
        throw SettingsError("The line of " + custom_key_name(slot) + " in " + BINDINGS_FILE +
                            " holds a NUL byte, which no program path can hold");
    return std::string(path);
}
