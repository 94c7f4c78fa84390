/*
 * Finds a program's wine processes by scanning /proc for numeric entries whose comm matches the
 * truncated name, whose environment holds this prefix's WINEPREFIX, and whose state is not zombie.
 * WineProgram copies the two pictures into its working folder at construction, and start()
 * launches vantaloo.exe through the prefix. It waits up to 60 seconds for two "create socket"
 * lines. The destructor kills the main process and waits until no matching process remains.
 */
#include "support/WineProgram.h"

#include "support/Files.h"

#include <signal.h>

#include <algorithm>

namespace fs = std::filesystem;

std::vector<std::string> windows_lines(std::vector<std::string> lines)
{
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    return lines;
}

fs::path windows_build_file(const std::string& name) { return fs::path(VANTALOO_WINDOWS_BUILD_DIR) / name; }

namespace {

// A process's environment variables, each as NAME=VALUE; empty when it has gone.
std::vector<std::string> environment_of(const std::string& pid)
{
    const std::string bytes = read_file("/proc/" + pid + "/environ");
    std::vector<std::string> variables;
    for (size_t start = 0; start < bytes.size();) {
        // The last variable may lack a trailing NUL, so find gives npos and min clamps it to the
        // size; for "A=1\0B=2" the second round takes bytes 4 to 7 whole.
        const size_t end = std::min(bytes.find('\0', start), bytes.size());
        variables.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return variables;
}

bool has_ended(const std::string& pid)
{
    const std::string stat = read_file("/proc/" + pid + "/stat");
    const auto after_name = stat.rfind(") ");
    // The state letter follows the last ") ", since the name itself may hold one; an unreadable
    // stat (empty text) counts as ended.
    return after_name == std::string::npos || stat.compare(after_name + 2, 1, "Z") == 0;
}

}  // namespace

std::vector<pid_t> wine_processes(const WinePrefix& prefix, const std::string& name)
{
    // Wine names each process after its executable's file name, cut to the 15
    // characters that the kernel keeps.
    const std::string comm = name.substr(0, 15) + "\n";
    const std::string in_prefix = "WINEPREFIX=" + prefix.path().string();
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // The comm file ends in a newline, which is why one is appended to the name above.
        if (pid.find_first_not_of("0123456789") != std::string::npos || read_file(entry.path() / "comm") != comm)
            continue;
        const auto environment = environment_of(pid);
        if (std::find(environment.begin(), environment.end(), in_prefix) != environment.end() && !has_ended(pid))
            found.push_back(std::stoi(pid));
    }
    return found;
}

WineProgram::WineProgram(const WinePrefix& prefix) : prefix_(prefix)
{
    for (const char* picture : {"icon.png", "header.png"})
        fs::copy_file(windows_build_file(picture), folder.path() / picture);
}

WineProgram::~WineProgram()
{
    if (!process)
        return;
    process->kill_now(SIGKILL);
    process->wait_exit(5000ms);
    // Waits for every matching process, the input server included, not only the killed one; a
    // timeout is ignored.
    eventually([this] { return processes().empty(); }, 10000ms);
}

::testing::AssertionResult WineProgram::start()
{
    process = std::make_unique<Subprocess>(WinePrefix::command(windows_build_file("vantaloo.exe").string()));
    if (eventually([this] { return lines_holding("create socket") == 2; }, 60000ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the channels were not bound; output: "
                                         << ::testing::PrintToString(output())
                                         << " errors: " << ::testing::PrintToString(process->err_lines());
}

size_t WineProgram::lines_holding(const std::string& text) const
{
    const auto lines = output();
    // Counts lines that hold the text, not how often it occurs.
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}
