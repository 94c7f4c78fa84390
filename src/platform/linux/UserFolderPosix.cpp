#include "UserFolder.h"

#include <cstdlib>

// The folder of the XDG base directories: $XDG_CONFIG_HOME/vantaloo, by default
// ~/.config/vantaloo. The XDG rules ignore a relative path in the variable.
std::filesystem::path user_folder()
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home && config_home[0] == '/')
        return std::filesystem::path(config_home) / "vantaloo";
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0')
        throw UserFolderError("HOME is not set");
    return std::filesystem::path(home) / ".config" / "vantaloo";
}
