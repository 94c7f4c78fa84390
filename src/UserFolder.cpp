#include "UserFolder.h"

#include <string_view>
#include <system_error>

namespace {

// Set by the build, which hands the same marker to the launcher and the installer.
constexpr std::string_view USER_FOLDER_MARKER = VANTALOO_USER_FOLDER_MARKER;

}  // namespace

bool starts_in_user_folder(int argc, char** argv)
{
    return argc >= 2 && argv[1] == USER_FOLDER_MARKER;
}

std::optional<std::string> enter_user_folder()
{
    std::filesystem::path folder;
    try {
        folder = user_folder();
    } catch (const UserFolderError& error) {
        return std::string("Cannot find a folder for Vantaloo's settings: ") + error.what();
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        std::filesystem::current_path(folder, error);
    if (error)
        return "Cannot use the folder for Vantaloo's settings, " + folder.u8string() + ": " + error.message();
    return std::nullopt;
}
