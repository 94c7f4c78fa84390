#include "Pipes.h"

#include "Win32Support.h"

Pipe make_pipe()
{
    // Without security attributes neither end is inheritable: a started process gets
    // one only when it is named in its handle list.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        throw ProcessError(os_error("cannot make a pipe", GetLastError()));
    return {value_of(read_end), value_of(write_end)};
}

bool write_pipe(PipeHandle handle, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle_of(handle), bytes, chunk, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

std::size_t read_pipe(PipeHandle handle, void* data, std::size_t size)
{
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    // ERROR_BROKEN_PIPE: every writing end has been closed.
    if (!ReadFile(handle_of(handle), data, chunk, &got, nullptr))
        return 0;
    return got;
}

void close_pipe(PipeHandle handle) { CloseHandle(handle_of(handle)); }
