#include "support/ShellLink.h"

#include "support/Files.h"

#include <cstdint>

namespace {

// The link flags that say which parts follow the header, in the order they follow.
constexpr uint32_t HAS_TARGET_ID_LIST = 0x01;
constexpr uint32_t HAS_LINK_INFO = 0x02;
constexpr uint32_t HAS_NAME = 0x04;
constexpr uint32_t HAS_RELATIVE_PATH = 0x08;
constexpr uint32_t HAS_WORKING_DIR = 0x10;
constexpr uint32_t HAS_ARGUMENTS = 0x20;
constexpr uint32_t IS_UNICODE = 0x80;
constexpr uint32_t HEADER_SIZE = 0x4C;
// The link information's flag for a target on a local volume.
constexpr uint32_t VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01;

class Reader {
public:
    Reader(std::string bytes, const std::filesystem::path& file) : bytes_(std::move(bytes)), file_(file) {}

    uint32_t number(size_t at, size_t size) const
    {
        need(at, size);
        uint32_t value = 0;
        for (size_t i = size; i-- > 0;)
            value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }

    // A string that ends with a zero byte, of the system's code page: the paths are ASCII here.
    std::string zero_terminated(size_t at) const
    {
        need(at, 1);
        const size_t end = bytes_.find('\0', at);
        if (end == std::string::npos)
            fail();
        return bytes_.substr(at, end - at);
    }

    // A counted string of the string data: UTF-16 or the code page's bytes. Wine
    // counts the terminating zero too, which the shell does not need.
    std::string counted(size_t& at, bool unicode) const
    {
        const size_t count = number(at, 2);
        at += 2;
        std::string text;
        if (unicode) {
            for (size_t i = 0; i < count; ++i)
                append_utf8(text, number(at + 2 * i, 2));
            at += 2 * count;
        } else {
            need(at, count);
            text = bytes_.substr(at, count);
            at += count;
        }
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }

private:
    // Characters of the basic plane, which covers every path the installer writes.
    static void append_utf8(std::string& text, uint32_t c)
    {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    void need(size_t at, size_t size) const
    {
        if (at + size > bytes_.size())
            fail();
    }

    [[noreturn]] void fail() const { throw std::runtime_error(file_.string() + " is no shortcut or is cut short"); }

    std::string bytes_;
    std::filesystem::path file_;
};

}  // namespace

ShellLink read_shell_link(const std::filesystem::path& file)
{
    const Reader link(read_file(file), file);
    if (link.number(0, 4) != HEADER_SIZE)
        throw std::runtime_error(file.string() + " is no shortcut");
    const uint32_t flags = link.number(0x14, 4);
    size_t at = HEADER_SIZE;
    if (flags & HAS_TARGET_ID_LIST)
        at += 2 + link.number(at, 2);

    ShellLink result;
    if (flags & HAS_LINK_INFO) {
        const uint32_t size = link.number(at, 4);
        if (link.number(at + 8, 4) & VOLUME_ID_AND_LOCAL_BASE_PATH) {
            result.target = link.zero_terminated(at + link.number(at + 0x10, 4));
            // Wine points at an empty suffix just past the information's end, where
            // nothing of it lies.
            const uint32_t suffix = link.number(at + 0x18, 4);
            if (suffix < size)
                result.target += link.zero_terminated(at + suffix);
        }
        at += size;
    }
    const bool unicode = flags & IS_UNICODE;
    if (flags & HAS_NAME)
        link.counted(at, unicode);
    if (flags & HAS_RELATIVE_PATH)
        link.counted(at, unicode);
    if (flags & HAS_WORKING_DIR)
        result.working_folder = link.counted(at, unicode);
    if (flags & HAS_ARGUMENTS)
        result.arguments = link.counted(at, unicode);
    return result;
}
