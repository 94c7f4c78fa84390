/*
 * Starts a program with its standard output and error sent into two pipes, each drained by a
 * detached thread that splits the bytes into lines and appends them to a shared Collected record
 * under its mutex, waking the condition variable. The waiting methods block on that condition
 * variable. running() polls waitpid and keeps the status once the child is reaped, which exit_code
 * then reads. run_to_end, capture_output and words build one-shot commands on top of this.
 */
#include "support/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Each name in `extra` replaces the inherited entry of that name rather than adding a second one:
// with PATH=/usr/bin inherited and {PATH: /opt/bin} given, the child sees only PATH=/opt/bin.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!extra.count(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the strings of `texts`, so that vector must outlive the result unchanged;
// the closing null ends the list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& extra_env,
                       const std::string& working_dir)
{
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the pipes' own descriptors out of the program; the copies that dup2
    // makes on 1 and 2 lose that flag, so the program keeps only those.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(extra_env);
    // The temporary pointer arrays live until the end of this statement, which covers the call.
    const int rc = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr,
                                pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must close, or the readers would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    // Each detached reader holds its own reference to the shared record, and the member pointer
    // picks the list it fills.
    std::thread(read_stream, out_pipe[0], collected_, &Collected::out).detach();
    std::thread(read_stream, err_pipe[0], collected_, &Collected::err).detach();
}

Subprocess::~Subprocess()
{
    // Killing and then reaping leaves no zombie; the reading threads may go on after this object
    // is gone.
    if (running())
        kill_now(SIGKILL);
    wait_exit(5000ms);
}

void Subprocess::read_stream(int fd, std::shared_ptr<Collected> collected, std::vector<std::string> Collected::*into)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // Only whole lines are published, without their line end; text after the last line end
        // stays in `pending` and is dropped at end of file, so "a\nb" yields just "a".
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard<std::mutex> lock(collected->mutex);
            ((*collected).*into).push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            collected->changed.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(collected->mutex);
    ++collected->closed_streams;
    collected->changed.notify_all();
}

bool Subprocess::wait_streams_closed(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(collected_->mutex);
    return collected_->changed.wait_for(lock, timeout, [&] { return collected_->closed_streams == 2; });
}

// waitpid with WNOHANG reaps the child once and keeps its status; after that only reaped_ answers,
// since the PID may then belong to another process. Any other result counts as still running.
bool Subprocess::running()
{
    if (reaped_)
        return false;
    if (waitpid(pid_, &wait_status_, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

std::optional<int> Subprocess::exit_code() const
{
    if (!reaped_ || !WIFEXITED(wait_status_))
        return std::nullopt;
    return WEXITSTATUS(wait_status_);
}

void Subprocess::kill_now(int signal_number)
{
    if (!reaped_)
        kill(pid_, signal_number);
}

bool Subprocess::wait_exit(std::chrono::milliseconds timeout)
{
    return eventually([this] { return !running(); }, timeout);
}

std::vector<std::string> Subprocess::out_lines() const
{
    std::lock_guard<std::mutex> lock(collected_->mutex);
    return collected_->out;
}

std::vector<std::string> Subprocess::err_lines() const
{
    std::lock_guard<std::mutex> lock(collected_->mutex);
    return collected_->err;
}

bool Subprocess::wait_for_line(const std::string& line, std::chrono::milliseconds timeout, size_t count)
{
    std::unique_lock<std::mutex> lock(collected_->mutex);
    return collected_->changed.wait_for(lock, timeout, [&] {
        const auto& out = collected_->out;
        return static_cast<size_t>(std::count(out.begin(), out.end(), line)) >= count;
    });
}

Finished run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    // After the exit the readers may still hold unread output, so it waits for both streams to
    // close; a process still running at the deadline is reported as -1 and killed by the
    // destructor.
    Subprocess process(argv);
    process.wait_exit(timeout);
    process.wait_streams_closed(5000ms);
    return {process.exit_code().value_or(-1), process.out_lines(), process.err_lines()};
}

std::string capture_output(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& line : run_to_end(argv, 30000ms).out)
        text += line + "\n";
    return text;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}
