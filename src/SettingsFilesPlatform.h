#pragma once

#include <wx/string.h>

#include <optional>
#include <string>
#include <string_view>

// What differs between platforms in the settings files: a few file operations, the
// text encoding of the stored paths and the kinds of file offered as programs. Each
// operation throws SettingsError holding the file's name and the system's own error
// text.

// The platform's text line end, written after every line of a settings file.
extern const std::string_view PLATFORM_LINE_END;

// The wildcard of the file dialog in which the user chooses a program.
extern const char* const PROGRAM_WILDCARD;

// The whole content of a file, byte for byte. Refuses anything but a regular file
// without waiting on it (a FIFO without a writer would block the reader for good).
std::string read_whole_file(const std::string& name);

// Creates the file, empty, unless a file of that name exists: false then.
bool create_new_file(const std::string& name);

// Writes the whole content into an existing file and waits until it is on the disk, so
// that a file renamed into place afterwards never turns up short after a crash.
void write_whole_file_synced(const std::string& name, std::string_view content);

// Puts the file `replacement` in the place of `target` in one step: a reader meets the
// old content or the new, never a mix and never no file.
void move_into_place(const std::string& replacement, const std::string& target);

// True for an existing file that must not be written to. Replacing a file by renaming
// over it does not ask for the file's own write permission, so this is asked first.
bool is_write_protected(const std::string& name);

// A chosen file's path as the settings files store it: its bytes in the platform's
// text encoding, those that the system's file functions take. Nothing when that
// encoding cannot hold every character of the path.
std::optional<std::string> stored_path_bytes(const wxString& path);

// Stored text (the platform's text encoding, possibly not valid in it) as UTF-8 for
// the screen: bytes that do not decode show as U+FFFD.
std::string displayable_text(std::string_view stored);
