#include "SettingsFilesPlatform.h"

#include <windows.h>

namespace {

// The path in the ANSI code page, or nothing when a character has no byte form there.
// No best-fit forms: "ō" stored as "o" would name another file. Where the code page is
// UTF-8 (a system setting since Windows 10), only a lone surrogate cannot be held;
// that code page takes neither the best-fit flag nor the question for a default.
std::optional<std::string> ansi_bytes(const std::wstring& wide)
{
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* const ask_default = utf8 ? nullptr : &used_default;
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, ask_default);
    if (size <= 0 || used_default)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, wide.data(), length, bytes.data(), size, nullptr, ask_default) != size ||
        used_default)
        return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> stored_path_bytes(const wxString& path)
{
    if (path.empty())
        return std::string();
    return ansi_bytes(path.ToStdWstring());
}
