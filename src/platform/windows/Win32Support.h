#pragma once

// What the Windows backends share: the system's error texts, text conversions and
// the quoting of a program's command line, the handles a started process inherits.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "Pipes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The system's own words for an error code (GetLastError, WSAGetLastError), as UTF-8.
inline std::string system_error_text(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // The system's texts end with a full stop and a line end, which a log line has of its own.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    if (wide.empty())
        return "error " + std::to_string(error);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size, nullptr,
                        nullptr);
    return narrow;
}

// A failed call's text: what was tried and the system's own words for the error.
inline std::string os_error(const std::string& what, DWORD error)
{
    return what + ": " + system_error_text(error);
}

// Text of the system's ANSI code page (the stored paths) as UTF-16 for the wide calls;
// empty when it does not convert.
inline std::wstring wide_from_ansi(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument quoted so that CommandLineToArgvW (and every C runtime) reads it back
// unchanged: backslashes count only before a quote, so those are doubled there and at
// the end, where the closing quote follows.
inline std::wstring quoted_argument(std::wstring_view argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// The event that asks the input server of process `process_id` to end: the Windows
// stand-in for SIGTERM, which the two processes find by this name.
inline std::wstring end_request_event_name(DWORD process_id)
{
    return L"Local\\vantaloo-end-input-server-" + std::to_wstring(process_id);
}

inline HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The only handles a started process inherits (each marked inheritable), named in its
// start-up information.
class InheritedHandles {
public:
    // `failure` names what fails when the list cannot be made.
    InheritedHandles(std::vector<HANDLE> handles, const std::string& failure) : handles_(std::move(handles))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size))
            throw ProcessError(os_error(failure, GetLastError()));
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(list_);
            throw ProcessError(os_error(failure, error));
        }
    }
    ~InheritedHandles() { DeleteProcThreadAttributeList(list_); }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};
