#include "InputServerProcess.h"

#include "PosixErrors.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

std::string own_executable()
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length < 0)
        throw ProcessError(os_error("cannot find the program's own executable", errno));
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// The claim of the single running copy; open for the life of the process.
int single_instance_socket = -1;

}  // namespace

void open_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the closed stream's own: the lower ones are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool claim_single_instance()
{
    // A socket name in the abstract namespace: it belongs to this network namespace,
    // as the channel ports do, and the system lets it go however the process ends.
    single_instance_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (single_instance_socket < 0)
        throw ProcessError(os_error("cannot check for a running copy", errno));
    const std::string name = "vantaloo-" + std::to_string(getuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(single_instance_socket, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return true;
    const int error = errno;
    close(single_instance_socket);
    single_instance_socket = -1;
    if (error == EADDRINUSE)
        return false;
    throw ProcessError(os_error("cannot check for a running copy", error));
}

// Descriptors 0 to 2 are the standard streams, never the queue's pipe.
bool is_handed_over_handle(long long value) { return value >= 3 && value <= INT_MAX; }

std::string ProcessEnd::describe() const
{
    if (by_signal)
        return "ended by signal " + std::to_string(number);
    if (number < 0)
        return "ended (its exit status is unknown)";
    return "exited with status " + std::to_string(number);
}

// Nothing besides the process id: the end watch's lock keeps signals from being sent
// once the process has been collected and its id may be another's.
struct InputServerProcess::Platform {};

InputServerProcess::InputServerProcess(const std::vector<PipeHandle>& handed_over)
    : platform_(std::make_shared<Platform>())
{
    const std::string executable = own_executable();
    std::vector<std::string> fd_texts;
    for (const PipeHandle handle : handed_over)
        fd_texts.push_back(std::to_string(handle));
    std::vector<char*> argv = {const_cast<char*>(executable.c_str()),
                               const_cast<char*>(INPUT_SERVER_MARKER.data())};
    for (std::string& text : fd_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The pipe ends are close-on-exec like every pipe end here; a dup2 onto itself
    // clears that flag in the child alone, so only these descriptors are handed over.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const PipeHandle handle : handed_over)
        posix_spawn_file_actions_adddup2(&actions, fd_of(handle), fd_of(handle));
    // A process group of its own: a Ctrl-C or a hang-up of the terminal reaches the main
    // process alone, whose Exit then asks the input server to end and let go of its keys.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw ProcessError(os_error("cannot start the input server", rc));
    id_ = pid;
    waiter_ = std::thread(wait_for_end, id_, platform_, end_watch_);
}

void InputServerProcess::wait_for_end(std::intptr_t id, std::shared_ptr<Platform>,
                                      std::shared_ptr<ProcessEndWatch> end_watch)
{
    const auto pid = static_cast<pid_t>(id);
    siginfo_t info{};
    // WNOWAIT: the process stays a zombie, so its id stays reserved until it is
    // collected below, under the mutex that every signal to it is sent under.
    int rc;
    while ((rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
    }
    ProcessEnd end{id, false, -1};
    if (rc == 0) {
        end.by_signal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        end.number = info.si_status;
    }
    end_watch->deliver(end, [pid] { waitpid(pid, nullptr, 0); });
}

void InputServerProcess::request_end()
{
    end_watch_->unless_ended([this] { ::kill(static_cast<pid_t>(id_), SIGTERM); });
}

void InputServerProcess::kill_now()
{
    end_watch_->unless_ended([this] { ::kill(static_cast<pid_t>(id_), SIGKILL); });
}

void keep_queue_handle_private(PipeHandle handle)
{
    fcntl(fd_of(handle), F_SETFD, FD_CLOEXEC);
}
