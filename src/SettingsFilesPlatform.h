#pragma once

#include <string>
#include <string_view>

// The few file operations of the settings files that differ between platforms. Each
// throws SettingsError holding the file's name and the system's own error text.

// The platform's text line end, written after every line of a settings file.
extern const std::string_view PLATFORM_LINE_END;

// The whole content of a file, byte for byte.
std::string read_whole_file(const std::string& name);

// Creates the file, or empties it when it exists.
void create_empty_file(const std::string& name);

// Writes the whole content into an existing file and waits until it is on the disk, so
// that a file renamed into place afterwards never turns up short after a crash.
void write_whole_file_synced(const std::string& name, std::string_view content);

// True for an existing file that must not be written to. Replacing a file by renaming
// over it does not ask for the file's own write permission, so this is asked first.
bool is_write_protected(const std::string& name);
