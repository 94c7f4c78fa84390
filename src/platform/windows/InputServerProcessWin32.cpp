#include "InputServerProcess.h"

#include "Win32Support.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

// The exit status that finish gives an input server that did not end in time.
constexpr UINT KILLED_STATUS = 137;

std::wstring own_executable()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw ProcessError(os_error("cannot find the program's own executable", GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The user's security identifier in text ("S-1-5-21-..."), which names the user's
// claim of the running copy.
std::wstring user_sid_text()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw ProcessError(os_error("cannot check for a running copy", GetLastError()));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool got = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!got)
        throw ProcessError(os_error("cannot check for a running copy", error));
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        throw ProcessError(os_error("cannot check for a running copy", GetLastError()));
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// The standard streams that a started process can inherit: files and pipes (a log
// redirected to a file), not consoles, which it gets of its own.
std::vector<HANDLE> inheritable_standard_streams()
{
    std::vector<HANDLE> streams;
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE stream = GetStdHandle(which);
        if (stream == nullptr || stream == INVALID_HANDLE_VALUE)
            continue;
        const DWORD type = GetFileType(stream);
        if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE)
            continue;
        if (std::find(streams.begin(), streams.end(), stream) == streams.end())
            streams.push_back(stream);
    }
    return streams;
}

}  // namespace

// A program of the GUI subsystem starts without standard streams, and Windows hands
// out no handle value that a later pipe could share with one: nothing to open.
void open_closed_standard_streams() {}

bool claim_single_instance()
{
    // "Local\": one claim per user and logon session. The mutex stays open for the
    // life of the process, and the system lets it go however the process ends.
    const std::wstring name = L"Local\\vantaloo-" + user_sid_text();
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr && error == ERROR_ACCESS_DENIED)
        return false;  // another copy made it, under security that keeps this one out
    if (mutex == nullptr)
        throw ProcessError(os_error("cannot check for a running copy", error));
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    return true;
}

bool is_handed_over_handle(long long value) { return value > 0; }

// Windows has no signals: every process ends with an exit status, which a crash sets
// to its exception code (0xC0000005 and the like, negative as an int).
std::string ProcessEnd::describe() const
{
    if (number < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(number));
        return std::string("ended with status ") + code;
    }
    return "exited with status " + std::to_string(number);
}

// What the waiting thread and the owner share. The process handle keeps the process
// id reserved until it is closed, so the id never names another process meanwhile.
struct InputServerProcess::Platform {
    HANDLE process = nullptr;
    HANDLE end_request = nullptr;

    ~Platform()
    {
        CloseHandle(end_request);
        CloseHandle(process);
    }
};

InputServerProcess::InputServerProcess(const std::vector<PipeHandle>& handed_over)
    : platform_(std::make_shared<Platform>())
{
    const std::wstring executable = own_executable();
    std::wstring command_line = quoted_argument(executable) + L" " +
                                std::wstring(INPUT_SERVER_MARKER.begin(), INPUT_SERVER_MARKER.end());
    std::vector<HANDLE> inherited = inheritable_standard_streams();
    const bool streams_handed_over = !inherited.empty();
    for (const PipeHandle handle : handed_over) {
        command_line += L" " + std::to_wstring(handle);
        inherited.push_back(handle_of(handle));
    }
    // Only handles marked inheritable can be listed; the pipe ends are the input
    // server's own and closed here right after the start.
    for (const HANDLE handle : inherited)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const InheritedHandles inheritance(inherited, "cannot start the input server");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inheritance.get();
    if (streams_handed_over) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        for (auto [which, slot] : {std::pair{STD_INPUT_HANDLE, &startup.StartupInfo.hStdInput},
                                   std::pair{STD_OUTPUT_HANDLE, &startup.StartupInfo.hStdOutput},
                                   std::pair{STD_ERROR_HANDLE, &startup.StartupInfo.hStdError}}) {
            const HANDLE stream = GetStdHandle(which);
            const bool listed = std::find(inherited.begin(), inherited.end(), stream) != inherited.end();
            *slot = listed ? stream : nullptr;
        }
    }
    PROCESS_INFORMATION started{};
    // A process group of its own: a Ctrl-C of the console reaches the main process
    // alone, whose Exit then asks the input server to end and let go of its keys.
    const BOOL ok = CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                                   &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    for (const PipeHandle handle : handed_over)
        SetHandleInformation(handle_of(handle), HANDLE_FLAG_INHERIT, 0);
    if (!ok)
        throw ProcessError(os_error("cannot start the input server", error));
    CloseHandle(started.hThread);
    platform_->process = started.hProcess;
    // Made here or by the input server, whichever comes first: both open one event.
    platform_->end_request = CreateEventW(nullptr, TRUE, FALSE, end_request_event_name(started.dwProcessId).c_str());
    id_ = started.dwProcessId;
    waiter_ = std::thread(wait_for_end, id_, platform_, end_watch_);
}

void InputServerProcess::wait_for_end(std::intptr_t id, std::shared_ptr<Platform> platform,
                                      std::shared_ptr<ProcessEndWatch> end_watch)
{
    ProcessEnd end{id, false, -1};
    DWORD status = 0;
    if (WaitForSingleObject(platform->process, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(platform->process, &status))
        end.number = static_cast<int>(status);
    end_watch->deliver(end);
}

// Windows has no SIGTERM: the input server waits on an event named after its own
// process id (see end_input_server_on_request) and, once it is set, lets go of what it
// holds and ends. Setting it after the end does nothing.
void InputServerProcess::request_end()
{
    if (platform_->end_request != nullptr)
        SetEvent(platform_->end_request);
}

void InputServerProcess::kill_now() { TerminateProcess(platform_->process, KILLED_STATUS); }

void keep_queue_handle_private(PipeHandle handle)
{
    SetHandleInformation(handle_of(handle), HANDLE_FLAG_INHERIT, 0);
}
