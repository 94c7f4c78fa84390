#include "ProgramStarts.h"

#include "PosixErrors.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace {

// The null device, open for the life of the input server, as started programs'
// standard output and error.
int devnull = -1;

// The timer slack of the input server before use_precise_sleeps: what started programs get.
unsigned long usual_timer_slack = 0;


}  // namespace

void prepare_program_starts()
{
    usual_timer_slack = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL));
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

namespace {

// The calling thread's timer slack, set to the usual one while this lives: a started
// process begins with the slack of the thread that starts it, and posix_spawn has no
// way to change it in the child. The slack is per thread and this one does nothing
// else meanwhile, so no sleep of the server's runs with the usual slack.
class UsualTimerSlack {
public:
    UsualTimerSlack() : own_(static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)))
    {
        if (usual_timer_slack != 0)
            prctl(PR_SET_TIMERSLACK, usual_timer_slack, 0UL, 0UL, 0UL);
    }
    ~UsualTimerSlack() { prctl(PR_SET_TIMERSLACK, own_, 0UL, 0UL, 0UL); }
    UsualTimerSlack(const UsualTimerSlack&) = delete;
    UsualTimerSlack& operator=(const UsualTimerSlack&) = delete;

private:
    unsigned long own_;
};

// What a started program gets of the server's process state: nothing. A session of
// its own, so that a terminal's Ctrl-C or hang-up meant for the server misses it;
// every signal at its default disposition, and none blocked.
class FreshProcessAttributes {
public:
    FreshProcessAttributes()
    {
        posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_,
                                 POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~FreshProcessAttributes() { posix_spawnattr_destroy(&attributes_); }
    FreshProcessAttributes(const FreshProcessAttributes&) = delete;
    FreshProcessAttributes& operator=(const FreshProcessAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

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
    const FreshProcessAttributes attributes;

    std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    int rc;
    {
        const UsualTimerSlack slack;
        // posix_spawn (not posix_spawnp): the path is taken as it stands, never looked
        // up on PATH, never given to a shell.
        rc = posix_spawn(&pid, path.c_str(), &actions, attributes.get(), argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw ProcessError(os_error("cannot start program \"" + path + "\"", rc));
}
