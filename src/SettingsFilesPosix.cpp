#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const std::string_view PLATFORM_LINE_END = "\n";

namespace {

[[noreturn]] void throw_system_error(const std::string& name, int error)
{
    throw SettingsError(name + ": " + std::strerror(error));
}

int open_or_throw(const std::string& name, int flags)
{
    const int descriptor = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw_system_error(name, errno);
    return descriptor;
}

// Closes on every path out; a failed close after writing is reported by the writer.
class Descriptor {
public:
    Descriptor(const std::string& name, int flags) : fd(open_or_throw(name, flags)) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }

    int fd;
};

}  // namespace

std::string read_whole_file(const std::string& name)
{
    Descriptor file(name, O_RDONLY);
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw_system_error(name, errno);
        if (count == 0)
            return content;
        content.append(buffer, static_cast<size_t>(count));
    }
}

void create_empty_file(const std::string& name)
{
    Descriptor file(name, O_WRONLY | O_CREAT | O_TRUNC);
}

void write_whole_file_synced(const std::string& name, std::string_view content)
{
    Descriptor file(name, O_WRONLY | O_TRUNC);
    while (!content.empty()) {
        const ssize_t count = ::write(file.fd, content.data(), content.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw_system_error(name, errno);
        content.remove_prefix(static_cast<size_t>(count));
    }
    if (::fsync(file.fd) != 0)
        throw_system_error(name, errno);
    if (::close(file.release()) != 0)
        throw_system_error(name, errno);
}

// access() alone is not enough: it grants root every write, so a file that the user
// made read-only (no write bit for anyone) would still be replaced when the program
// runs as root. A file counts as protected when either check says so.
bool is_write_protected(const std::string& name)
{
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0)
        return false;
    const bool no_write_bit = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return no_write_bit || ::access(name.c_str(), W_OK) != 0;
}
