#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include "Win32Support.h"

#include <chrono>
#include <optional>

const std::string_view PLATFORM_LINE_END = "\r\n";

const char* const PROGRAM_WILDCARD = "Win application (*.bat *.exe)|*.exe;*.bat| All files (*.*)|*.*";

// The stored names are text of the system's ANSI code page, which the calls ending in
// A take as they are.

namespace {

[[noreturn]] void throw_system_error(const std::string& name, DWORD error)
{
    throw SettingsError(name + ": " + system_error_text(error));
}

[[noreturn]] void throw_not_regular(const std::string& name) { throw SettingsError(name + ": not a regular file"); }

bool is_folder(const std::string& name)
{
    const DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Closes on every path out; a failed close after writing is reported by the writer.
class File {
public:
    File(const std::string& name, DWORD access, DWORD disposition)
        : handle(CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (handle == INVALID_HANDLE_VALUE)
            throw_system_error(name, GetLastError());
    }
    ~File()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    HANDLE release()
    {
        const HANDLE released = handle;
        handle = INVALID_HANDLE_VALUE;
        return released;
    }

    HANDLE handle;
};

}  // namespace

std::string read_whole_file(const std::string& name)
{
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; the system's "access
    // denied" would send the user looking at the rights instead of at the folder.
    if (is_folder(name))
        throw_not_regular(name);
    File file(name, GENERIC_READ, OPEN_EXISTING);
    // Devices (CON, COM1, a named pipe) are no settings files; a read from one may wait
    // for good.
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        throw_not_regular(name);
    std::string content;
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.handle, buffer, sizeof buffer, &count, nullptr))
            throw_system_error(name, GetLastError());
        if (count == 0)
            return content;
        content.append(buffer, count);
    }
}

bool create_new_file(const std::string& name)
{
    const HANDLE created =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
        CloseHandle(created);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS)
        return false;
    throw_system_error(name, error);
}

void write_whole_file_synced(const std::string& name, std::string_view content)
{
    File file(name, GENERIC_WRITE, TRUNCATE_EXISTING);
    while (!content.empty()) {
        const DWORD chunk = content.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(content.size());
        DWORD count = 0;
        if (!WriteFile(file.handle, content.data(), chunk, &count, nullptr))
            throw_system_error(name, GetLastError());
        content.remove_prefix(count);
    }
    if (!FlushFileBuffers(file.handle))
        throw_system_error(name, GetLastError());
    if (!CloseHandle(file.release()))
        throw_system_error(name, GetLastError());
}

// The read-only attribute, or an access control list that denies this user writing.
// A file that another program has open (a sharing violation) is not protected.
// A reader that has the file open without letting others delete it (a virus scanner,
// an indexer, an editor, the C library's own fopen) blocks the replacement for as long
// as it holds the file. Such holds are short: the replacement is tried again for a
// while before the write counts as failed.
void move_into_place(const std::string& replacement, const std::string& target)
{
    using namespace std::chrono_literals;
    constexpr auto PATIENCE = 2s;
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!MoveFileExA(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        const bool held_by_a_reader = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held_by_a_reader || std::chrono::steady_clock::now() >= deadline)
            throw_system_error(target, error);
        Sleep(5);
    }
}

bool is_write_protected(const std::string& name)
{
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return true;
    const HANDLE opened = CreateFileA(name.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(opened);
    return false;
}

namespace {

std::string utf8_from_wide(std::wstring_view wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
    return text;
}

// The characters that `bytes` of the ANSI code page stand for, or nothing when they
// do not decode.
std::optional<std::wstring> decoded(std::string_view bytes)
{
    const int size =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        size);
    return wide;
}

}  // namespace

// Names on Windows are stored in the ANSI code page: a single-byte one, a double-byte
// one (lead byte and trail byte, as in Japanese's 932), or UTF-8 where the user chose
// it, which the system itself decodes with U+FFFD for what does not decode.
std::string displayable_text(std::string_view stored)
{
    if (stored.empty())
        return {};
    const UINT code_page = GetACP();
    if (code_page == CP_UTF8) {
        const int size = MultiByteToWideChar(CP_UTF8, 0, stored.data(), static_cast<int>(stored.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, stored.data(), static_cast<int>(stored.size()), wide.data(), size);
        return utf8_from_wide(wide);
    }
    if (const auto whole = decoded(stored))
        return utf8_from_wide(*whole);
    constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string text;
    while (!stored.empty()) {
        const bool lead = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(stored[0])) && stored.size() >= 2;
        const size_t length = lead ? 2 : 1;
        if (const auto character = decoded(stored.substr(0, length))) {
            text += utf8_from_wide(*character);
            stored.remove_prefix(length);
        } else {
            text += replacement;
            stored.remove_prefix(1);
        }
    }
    return text;
}
