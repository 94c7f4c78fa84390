#include "support/WinePrefix.h"

#include "support/Subprocess.h"

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* WINE = "/usr/lib/wine/wine64";
constexpr const char* WINE_SERVER = "/usr/lib/wine/wineserver";

}  // namespace

WinePrefix::WinePrefix() : path_(fresh_temporary_folder("vantaloo-wine-"))
{
    // The copy keeps the template's symbolic links (the drive letters) as they are.
    const Finished copied = run_to_end({"cp", "-a", std::string(VANTALOO_WINE_TEMPLATE) + "/.", path_.string()});
    if (copied.status != 0)
        throw std::runtime_error("cannot copy the wine prefix " VANTALOO_WINE_TEMPLATE);
    setenv("WINEPREFIX", path_.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // A prefix without Mono and Gecko would offer to install them.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // A server that stays for the prefix's life, rather than one started (and ended)
    // by each program, which also keeps CTest from waiting on the pipes it inherits.
    if (run_to_end({WINE_SERVER, "-p"}).status != 0)
        throw std::runtime_error("the wine server did not start");
}

WinePrefix::~WinePrefix()
{
    run_to_end({WINE_SERVER, "-k"}, 10000ms);
    run_to_end({WINE_SERVER, "-w"}, 10000ms);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> WinePrefix::command(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> result{WINE, program};
    result.insert(result.end(), arguments.begin(), arguments.end());
    return result;
}

std::string WinePrefix::windows_path(const std::filesystem::path& linux_path)
{
    std::string result = "Z:" + std::filesystem::absolute(linux_path).string();
    for (char& c : result)
        if (c == '/')
            c = '\\';
    return result;
}
