// POSIX processes and pipes.

#include "Process.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view INPUT_SERVER_MARKER = "--vantaloo-input-server";

std::string os_error(const std::string& what, int error_number)
{
    return what + ": " + std::strerror(error_number);
}

int fd_of(PipeHandle handle) { return static_cast<int>(handle); }

std::string own_executable()
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length < 0)
        throw ProcessError(os_error("cannot find the program's own executable", errno));
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// The null device, open for the life of the input server, as started programs'
// standard output and error.
int devnull = -1;

}  // namespace

Pipe make_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw ProcessError(os_error("cannot make a pipe", errno));
    return {ends[0], ends[1]};
}

bool write_pipe(PipeHandle handle, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd_of(handle), bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::size_t read_pipe(PipeHandle handle, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(fd_of(handle), data, size);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

void close_pipe(PipeHandle handle) { close(fd_of(handle)); }

std::optional<PipeHandle> input_server_queue_handle(int argc, char** argv)
{
    if (argc != 3 || argv[1] != INPUT_SERVER_MARKER)
        return std::nullopt;
    char* end = nullptr;
    const long fd = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || fd < 3 || fd > INT_MAX)
        return std::nullopt;
    return static_cast<PipeHandle>(fd);
}

InputServerProcess::InputServerProcess(PipeHandle queue_read_end) : queue_read_end_(queue_read_end) {}

void InputServerProcess::start()
{
    const std::string executable = own_executable();
    const std::string fd_text = std::to_string(queue_read_end_);
    std::vector<char*> argv = {const_cast<char*>(executable.c_str()),
                               const_cast<char*>(INPUT_SERVER_MARKER.data()),
                               const_cast<char*>(fd_text.c_str()), nullptr};

    // The read end is close-on-exec like every pipe end here; a dup2 onto itself
    // clears that flag in the child alone, so only this one descriptor is handed over.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd_of(queue_read_end_), fd_of(queue_read_end_));
    pid_t pid;
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw ProcessError(os_error("cannot start the input server", rc));
    id_ = pid;
}

void InputServerProcess::kill()
{
    if (id_ > 0)
        ::kill(static_cast<pid_t>(id_), SIGKILL);
}

void keep_queue_handle_private(PipeHandle handle)
{
    fcntl(fd_of(handle), F_SETFD, FD_CLOEXEC);
}

void use_precise_sleeps()
{
    // The smallest slack there is; the default is 50 microseconds.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void release_large_buffers_at_once()
{
    // A fixed threshold: by default glibc raises it after each large free, and later
    // large requests then stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void prepare_program_starts()
{
    devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Started programs are never waited for; with SA_NOCLDWAIT the system collects
    // them as they finish, so none is left as a zombie. Programs get the default
    // disposition back at exec.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    action.sa_flags = SA_NOCLDWAIT;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}

void start_program(const std::string& path)
{
    if (devnull < 0)
        throw ProcessError("the null device is not open for started programs");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    // Nothing of the server's but the standard streams reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    // posix_spawn (not posix_spawnp): the path is taken as it stands, never looked up
    // on PATH, never given to a shell.
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw ProcessError(os_error("cannot start program \"" + path + "\"", rc));
}
