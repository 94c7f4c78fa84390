// The settings files against what only POSIX systems put in a file's way: FIFOs,
// symbolic links, access rights and a limit on the file size; and the file names'
// bytes and the dialog's programs as Linux has them.
#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include "support/FileSizeLimit.h"
#include "test_settings_shared.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const Taker FIFO{
    [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0) << std::strerror(errno); },
    [](const std::string& name) { return fs::is_fifo(fs::symlink_status(name)); },
    // A writer that comes and goes lets a reader that waits for one go on.
    [](const std::string& name) { ::close(::open(name.c_str(), O_WRONLY | O_NONBLOCK)); }};

// Nothing waits on a FIFO.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableFile,
    testing::Values(UnusableCase{"BindingsFifo", &FIFO, nullptr, DEFAULT_PATHS, 4},
                    UnusableCase{"SensitivityFifo", nullptr, &FIFO, {"/bin/a\n"}, 3}),
    case_name<UnusableCase>);

// Settings kept elsewhere and linked into the working folder: a write replaces the
// file at the end of the links, and the links stay.
struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    std::string target;
    std::set<std::string> files_after;  // every file below the working folder
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

std::set<std::string> files_below_working_folder()
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_symlink() || !entry.is_directory())
            names.insert(entry.path().lexically_relative(".").string());
    return names;
}

using LinkedFile = SettingsFilesWith<LinkCase>;

TEST_P(LinkedFile, IsWrittenThroughItsLinks)
{
    const LinkCase& c = GetParam();
    fs::create_directories("kept/deeper");
    write_file(c.target, DEFAULT_BINDINGS);
    for (const auto& [link, points_to] : c.links)
        fs::create_symlink(points_to, link);
    std::vector<std::string> paths = DEFAULT_PATHS;
    paths[0] = "/usr/bin/firefox\n";

    write_bindings(paths);

    for (const auto& link : c.links)
        EXPECT_TRUE(fs::is_symlink(link.first)) << link.first;
    EXPECT_EQ(file_bytes(c.target), "/usr/bin/firefox\n" + repeat("~\n", BINDING_SLOTS - 1));
    EXPECT_EQ(files_below_working_folder(), c.files_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedFile,
    testing::Values(LinkCase{"RelativeLink", {{BINDINGS_FILE, "kept/real.txt"}}, "kept/real.txt",
                             {BINDINGS_FILE, "kept/real.txt"}},
                    LinkCase{"LinkToALink",
                             {{"kept/real.txt", "deeper/real.txt"}, {BINDINGS_FILE, "kept/real.txt"}},
                             "kept/deeper/real.txt",
                             {BINDINGS_FILE, "kept/real.txt", "kept/deeper/real.txt"}}),
    case_name<LinkCase>);

TEST_F(SettingsFiles, ALinkToAFifoIsNotWrittenThrough)
{
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    fs::create_symlink("fifo", SENSITIVITY_FILE);
    EXPECT_THROW(SettingsFileWriter writer(SENSITIVITY_FILE), SettingsError);
    EXPECT_TRUE(fs::is_fifo("fifo"));
    EXPECT_TRUE(fs::is_symlink(SENSITIVITY_FILE));
}

// The bytes stored for a path from the file dialog are the file name's own.
TEST(StoredPathBytes, AreTheFileNamesOwnBytes)
{
    for (const std::string& bytes :
         {std::string("/usr/bin/firefox"), std::string("/opt/caf\xc3\xa9/run"), std::string()}) {
        const wxString path(bytes.c_str(), *wxConvFileName);
        EXPECT_EQ(stored_path_bytes(path), std::optional<std::string>(bytes)) << bytes;
    }
}

// ---- What the file dialog offers ----

// The dialog's filters, "text|pattern;pattern|text|pattern...", as patterns.
std::vector<std::string> wildcard_patterns(const std::string& wildcard)
{
    std::vector<std::string> patterns;
    std::istringstream fields(wildcard);
    int index = 0;
    for (std::string field; std::getline(fields, field, '|'); ++index) {
        if (index % 2 == 0)
            continue;
        std::istringstream alternatives(field);
        for (std::string pattern; std::getline(alternatives, pattern, ';');)
            patterns.push_back(pattern);
    }
    return patterns;
}

// Programs here mostly have no extension: every filter lists them.
TEST(ProgramWildcard, EveryFilterListsProgramsWithoutADot)
{
    const std::vector<std::string> patterns = wildcard_patterns(PROGRAM_WILDCARD);
    ASSERT_FALSE(patterns.empty());
    for (const std::string& pattern : patterns)
        for (const char* program : {"firefox", "start-tool.sh"})
            EXPECT_EQ(::fnmatch(pattern.c_str(), program, 0), 0) << pattern << " hides " << program;
}

// ---- Stored bytes on the screen ----

struct DisplayCase {
    const char* name;
    std::string stored;
    std::string shown;
};
void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

using DisplayedText = SettingsFilesWith<DisplayCase>;

TEST_P(DisplayedText, IsUtf8WithReplacementCharacters)
{
    EXPECT_EQ(displayable_text(GetParam().stored), GetParam().shown);
}

const std::string REPLACEMENT = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayedText,
    testing::Values(DisplayCase{"Ascii", "/usr/bin/a\n", "/usr/bin/a\n"},
                    DisplayCase{"ValidUtf8", "/opt/caf\xc3\xa9/\xf0\x9f\x98\x80", "/opt/caf\xc3\xa9/\xf0\x9f\x98\x80"},
                    DisplayCase{"Latin1Byte", "/opt/caf\xe9\n", "/opt/caf" + REPLACEMENT + "\n"},
                    DisplayCase{"CutShort", "a\xe2\x82", "a" + REPLACEMENT + REPLACEMENT},
                    DisplayCase{"Overlong", "\xc0\xaf", REPLACEMENT + REPLACEMENT},
                    DisplayCase{"Surrogate", "\xed\xa0\x80", REPLACEMENT + REPLACEMENT + REPLACEMENT},
                    DisplayCase{"PastU10FFFF", "\xf4\x90\x80\x80", repeat(REPLACEMENT, 4)}),
    case_name<DisplayCase>);

TEST_F(SettingsFiles, AReplacedFileKeepsItsAccessRights)
{
    write_file(BINDINGS_FILE, DEFAULT_BINDINGS);
    fs::permissions(BINDINGS_FILE, fs::perms::owner_read | fs::perms::owner_write);
    write_bindings(DEFAULT_PATHS);
    EXPECT_EQ(fs::status(BINDINGS_FILE).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// ---- Failed writes ----

// Writes past no byte fail with "File too large", as on a full disk.
std::shared_ptr<void> leave_no_room(const std::string&) { return std::make_shared<FileSizeLimit>(0); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    testing::Values(
        FailedWriteCase{"SensitivityNameTakenByFifo", SENSITIVITY_FILE, &FIFO, nullptr, "not a regular file"},
        FailedWriteCase{"NoRoomForBindings", BINDINGS_FILE, nullptr, leave_no_room, "File too large"},
        FailedWriteCase{"NoRoomForSensitivity", SENSITIVITY_FILE, nullptr, leave_no_room, "File too large"}),
    case_name<FailedWriteCase>);

// The keyboard receiver reads the bindings file for every custom key: a FIFO there
// must not hold up its channel.
TEST_F(SettingsFiles, ALaunchReadRefusesAFifoAtOnce)
{
    ASSERT_EQ(::mkfifo(BINDINGS_FILE, 0644), 0);
    const std::string error = without_blocking([] {
        try {
            read_launch_path(0);
        } catch (const SettingsError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    }, [] { FIFO.let_go(BINDINGS_FILE); });
    EXPECT_THAT(error, HasSubstr("paths.txt: not a regular file"));
}

}  // namespace
