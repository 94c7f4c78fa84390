#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// The user's own folder of the program. An installed program is started with a marker
// of its own (by the launcher on Linux, by the shortcuts on Windows) and then works in
// that folder, which holds its settings files; each user gets theirs. Its pictures and
// help page are found there first, then beside the executable.

class UserFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the program was started with the marker that asks for the user's folder.
bool starts_in_user_folder(int argc, char** argv);

// The user's folder on this platform, which need not exist yet. Throws UserFolderError
// holding the system's words when the platform names no folder for the user.
std::filesystem::path user_folder();

// Makes the user's folder, with its parents, where it is missing, and makes it the
// working directory. Gives the failure's text, for the user, when that cannot be done.
std::optional<std::string> enter_user_folder();
