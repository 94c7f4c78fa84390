#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

const std::string_view PLATFORM_LINE_END = "\n";

// Programs here mostly have no file name extension ("/usr/bin/firefox"); GTK's "*"
// matches names with and without a dot.
const char* const PROGRAM_WILDCARD = "Programs|*|All files|*";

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
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Descriptor file(name, O_RDONLY | O_NONBLOCK);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throw_system_error(name, errno);
    if (!S_ISREG(status.st_mode))
        throw SettingsError(name + ": not a regular file");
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

bool create_new_file(const std::string& name)
{
    // The usual rights (0666 less the umask), which the first write of a settings file
    // keeps; mkstemp would give 0600.
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    if (errno == EEXIST)
        return false;
    throw_system_error(name, errno);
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

void move_into_place(const std::string& replacement, const std::string& target)
{
    if (::rename(replacement.c_str(), target.c_str()) != 0)
        throw_system_error(target, errno);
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

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it
// does not start with one (an overlong form, a surrogate, past U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char second_min = 0x80, second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_min = 0xA0;
        if (lead == 0xED)
            second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_min = 0x90;
        if (lead == 0xF4)
            second_max = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < second_min || byte(1) > second_max)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

}  // namespace

// File names on Linux are bytes: wxWidgets gives back those it made the name from,
// also where they are not valid text. A name that the file-name encoding cannot hold
// (characters typed into the dialog's location field under a non-UTF-8 locale) comes
// back as no bytes at all.
std::optional<std::string> stored_path_bytes(const wxString& path)
{
    const auto bytes = path.fn_str();
    if (!bytes.data() || (bytes.length() == 0 && !path.empty()))
        return std::nullopt;
    return std::string(bytes.data(), bytes.length());
}

// File names on Linux are bytes, shown as UTF-8 where they are UTF-8.
std::string displayable_text(std::string_view stored)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string text;
    while (!stored.empty()) {
        const size_t length = utf8_sequence_length(stored);
        if (length == 0) {
            text += replacement;
            stored.remove_prefix(1);
        } else {
            text += stored.substr(0, length);
            stored.remove_prefix(length);
        }
    }
    return text;
}
