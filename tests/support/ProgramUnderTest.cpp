#include "support/ProgramUnderTest.h"

#include <signal.h>

#include <fstream>
#include <iterator>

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

bool ProgramUnderTest::gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z";
}
