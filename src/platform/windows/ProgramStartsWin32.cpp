#include "ProgramStarts.h"

#include "Win32Support.h"

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

namespace {

// The null device, open for the life of the input server, as started programs'
// standard streams. Inheritable, but inherited only where a start names it.
HANDLE null_device = INVALID_HANDLE_VALUE;

// The name Windows opens for `path`: it drops trailing dots and spaces, so
// "run.bat. " is run.bat, and starting it would go through cmd.exe all the same.
std::wstring_view as_opened(std::wstring_view path)
{
    while (!path.empty() && (path.back() == L'.' || path.back() == L' '))
        path.remove_suffix(1);
    return path;
}

bool has_extension(std::wstring_view path, std::wstring_view extension)
{
    if (path.size() < extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

bool is_batch_file(std::wstring_view path)
{
    const std::wstring_view opened = as_opened(path);
    return has_extension(opened, L".bat") || has_extension(opened, L".cmd");
}

std::wstring system_folder_file(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw ProcessError(os_error("cannot find the system folder", GetLastError()));
    return std::wstring(folder, length) + L"\\" + name;
}

// What CreateProcessW runs for a program: its application and its command line.
struct Command {
    std::wstring application;
    std::wstring line;
};

// A batch file runs in cmd.exe, which reads the command line by rules of its own:
// /d skips the AutoRun commands of the registry, /v:off the expansion of !names!,
// and /s takes the outer quotes off and nothing else, which leaves the path quoted.
// Between quotes cmd.exe takes & | < > ^ ( ) as they are, but it still expands
// %name%, and no escape of % works inside quotes on its command line: a path holding
// % (or a quote, or a control character, which no file name holds) is refused, so the
// line can only ever run that one file.
Command batch_command(const std::string& path, const std::wstring& wide_path)
{
    const bool unsafe = std::any_of(wide_path.begin(), wide_path.end(),
                                    [](wchar_t c) { return c == L'%' || c == L'"' || c < 0x20; });
    if (unsafe)
        throw ProcessError("cannot start program \"" + path +
                           "\": its path holds %, a quote or a control character, which cmd.exe "
                           "would read as part of a command; rename the batch file or its folder");
    const std::wstring cmd = system_folder_file(L"cmd.exe");
    return {cmd, quoted_argument(cmd) + L" /d /v:off /s /c \"\"" + wide_path + L"\"\""};
}

}  // namespace

void prepare_program_starts()
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, OPEN_EXISTING, 0, nullptr);
}

void start_program(const std::string& path)
{
    if (null_device == INVALID_HANDLE_VALUE)
        throw ProcessError("the null device is not open for started programs");
    const std::wstring wide_path = wide_from_ansi(path);
    if (wide_path.empty())
        throw ProcessError("cannot start program \"" + path + "\": the path is empty or not valid text");
    // The application is named in full, so the path is never looked up on PATH; the
    // path alone is the program's command line.
    Command command = is_batch_file(wide_path) ? batch_command(path, wide_path)
                                               : Command{wide_path, quoted_argument(wide_path)};

    // Nothing of the server's but the null device as the standard streams reaches it.
    const InheritedHandles inheritance({null_device}, "cannot start program \"" + path + "\"");
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device;
    startup.StartupInfo.hStdOutput = null_device;
    startup.StartupInfo.hStdError = null_device;
    startup.lpAttributeList = inheritance.get();
    PROCESS_INFORMATION started{};
    // A process group of its own, so a console's Ctrl-C meant for the server misses it;
    // no console window, as its output goes nowhere.
    if (!CreateProcessW(command.application.c_str(), command.line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup.StartupInfo, &started))
        throw ProcessError(os_error("cannot start program \"" + path + "\"", GetLastError()));
    // Never waited for: the system lets a process go once nobody holds its handles.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
}
