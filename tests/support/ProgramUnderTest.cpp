#include "support/ProgramUnderTest.h"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

ProgramUnderTest::~ProgramUnderTest()
{
    if (!process)
        return;
    const pid_t server = input_server();
    process->kill_now(SIGKILL);
    process->wait_exit(5000ms);
    if (server > 0)
        eventually([server] { return gone(server); }, 5000ms);
}

pid_t ProgramUnderTest::input_server() const
{
    const std::string pid = std::to_string(process->pid());
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

long ProgramUnderTest::memory_kib(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string label = field + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(label, 0) == 0)
            return std::stol(line.substr(label.size()));
    return -1;
}

namespace {

// The state letter and parent of a process, from its stat line.
bool read_stat(pid_t pid, char& state, pid_t& parent)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return false;
    std::istringstream fields(text.substr(after_name + 2));
    return static_cast<bool>(fields >> state >> parent);
}

}  // namespace

namespace {

// The processes whose stat line satisfies `wanted(state, parent)`.
template <typename Wanted>
std::vector<pid_t> processes_where(Wanted wanted)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char state;
        pid_t parent;
        if (read_stat(std::stoi(name), state, parent) && wanted(state, parent))
            found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace

std::vector<pid_t> ProgramUnderTest::children_of(pid_t parent)
{
    return processes_where([parent](char, pid_t its_parent) { return its_parent == parent; });
}

std::vector<pid_t> ProgramUnderTest::zombies_of(pid_t parent)
{
    return processes_where([parent](char state, pid_t its_parent) { return its_parent == parent && state == 'Z'; });
}

std::vector<std::string> ProgramUnderTest::open_descriptors(pid_t pid)
{
    std::vector<std::pair<int, std::string>> numbered;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        numbered.emplace_back(std::stoi(entry.path().filename().string()),
                              std::filesystem::read_symlink(entry.path(), error).string());
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> descriptors;
    for (const auto& [number, target] : numbered)
        descriptors.push_back(std::to_string(number) + " " + target);
    return descriptors;
}

bool ProgramUnderTest::gone(pid_t pid)
{
    char state;
    pid_t parent;
    return !read_stat(pid, state, parent) || state == 'Z';
}
