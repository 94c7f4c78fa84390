/*
 * Inspects the started program and other processes through /proc: children, zombies, sessions,
 * status fields and open descriptors. The destructor kills the main process and waits for its
 * input server to end.
 */
#include "support/ProgramUnderTest.h"

#include "Networking.h"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

ProgramUnderTest::~ProgramUnderTest()
{
    if (!process)
        return;
    // The server's pid is read before the kill, while the main process still lists its children;
    // the server itself is not signalled here.
    const pid_t server = input_server();
    process->kill_now(SIGKILL);
    process->wait_exit(5000ms);
    if (server > 0)
        eventually([server] { return gone(server); }, 5000ms);
}

pid_t ProgramUnderTest::input_server() const
{
    const std::string pid = std::to_string(process->pid());
    // The children file lists child ids separated by spaces; only the first one is read.
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

std::string ProgramUnderTest::status_field(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string label = field + ":";
    std::string line;
    // The label must start the line. For example, "VmRSS:\t  1234 kB" gives "1234 kB", which
    // `memory_kib` parses as 1234 with `stol` stopping at the space.
    while (std::getline(status, line))
        if (line.rfind(label, 0) == 0)
            return line.substr(line.find_first_not_of(" \t", label.size()));
    return "";
}

long ProgramUnderTest::memory_kib(pid_t pid, const std::string& field)
{
    const std::string value = status_field(pid, field);
    // A missing process or field gives -1.
    return value.empty() ? -1 : std::stol(value);
}

bool ProgramUnderTest::channels_answer()
{
    Socket_Mouse mouse("127.0.0.1", MOUSE_PORT, "Mouse");
    Socket_Keyboard keyboard("127.0.0.1", KEYBOARD_PORT, "Keyboard");
    keyboard.key = -1;
    // Both channels must yield true; an empty result or false counts as not answering.
    return mouse.send_commands() == std::optional<bool>(true) && keyboard.send_commands() == std::optional<bool>(true);
}

namespace {

// The state letter, parent and session of a process, from its stat line.
bool read_stat(pid_t pid, char& state, pid_t& parent, pid_t* session = nullptr)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself contain spaces or ')', so the search runs from the last
    // ')'. For "12 (a b) S 1 12 12 ..." this gives state S, parent 1, group 12 and session 12.
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return false;
    // Adding 2 skips the ')' and the space after it.
    std::istringstream fields(text.substr(after_name + 2));
    pid_t group = 0;
    pid_t its_session = 0;
    if (!(fields >> state >> parent >> group >> its_session))
        return false;
    if (session)
        *session = its_session;
    return true;
}

}  // namespace

namespace {

// The processes whose stat line satisfies `wanted(state, parent)` and, when given,
// whose id satisfies `also`.
template <typename Wanted, typename Also = bool (*)(pid_t)>
std::vector<pid_t> processes_where(Wanted wanted, Also also = [](pid_t) { return true; })
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char state;
        pid_t parent;
        // A process that ends between the listing and the read fails `read_stat` and is skipped.
        if (read_stat(std::stoi(name), state, parent) && wanted(state, parent) && also(std::stoi(name)))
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

std::vector<pid_t> ProgramUnderTest::running_copies()
{
    // Zombies are left out, and so are processes whose exe link cannot be read, such as processes
    // that have gone or that the test may not inspect.
    return processes_where([](char state, pid_t) { return state != 'Z'; }, [](pid_t pid) {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        return !error && std::filesystem::equivalent(executable, VANTALOO_EXE, error);
    });
}

pid_t ProgramUnderTest::session_of(pid_t pid)
{
    char state;
    pid_t parent;
    pid_t session = -1;
    return read_stat(pid, state, parent, &session) ? session : -1;
}

std::vector<std::string> ProgramUnderTest::open_descriptors(pid_t pid)
{
    std::vector<std::pair<int, std::string>> numbered;
    std::error_code error;
    // The error_code overload turns a process that has gone into an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        numbered.emplace_back(std::stoi(entry.path().filename().string()),
                              std::filesystem::read_symlink(entry.path(), error).string());
    // Sorting orders the descriptors numerically, so 2 comes before 10 whatever order the
    // directory listing gave.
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
    // An unreadable stat line counts as gone, just like the 'Z' state.
    return !read_stat(pid, state, parent) || state == 'Z';
}
