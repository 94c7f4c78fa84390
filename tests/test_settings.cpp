#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include "support/Files.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Every test runs in a folder of its own, which is the working folder that the
// settings files are looked up in.
class SettingsFiles : public testing::Test {
    TempWorkingDir folder_;
};

template <typename Case>
class SettingsFilesWith : public testing::TestWithParam<Case> {
    TempWorkingDir folder_;
};

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

std::set<std::string> folder_entries()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

std::string repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

const std::string DEFAULT_BINDINGS = repeat("~\n", BINDING_SLOTS);
const std::vector<std::string> DEFAULT_PATHS(BINDING_SLOTS, "~\n");

// What the settings window does while it builds its labels.
void fill_up_to_six(std::vector<std::string>& paths)
{
    while (paths.size() < BINDING_SLOTS)
        paths.push_back("~\n");
}

// ---- Load rule ----

struct LoadCase {
    const char* name;
    std::optional<std::string> bindings_before;  // nullopt: no such file
    std::optional<std::string> slider_before;
    std::vector<std::string> paths;
    int sensitivity;
    std::string bindings_after;
    std::string slider_after;
};
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

using LoadRule = SettingsFilesWith<LoadCase>;

TEST_P(LoadRule, ReadsEachFileAndCreatesOnlyTheMissingOne)
{
    const LoadCase& c = GetParam();
    if (c.bindings_before)
        write_file(BINDINGS_FILE, *c.bindings_before);
    if (c.slider_before)
        write_file(SENSITIVITY_FILE, *c.slider_before);

    testing::internal::CaptureStderr();
    const LoadedSettings settings = load_settings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(settings.paths, c.paths);
    EXPECT_EQ(settings.sensitivity, c.sensitivity);
    EXPECT_EQ(file_bytes(BINDINGS_FILE), c.bindings_after);
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), c.slider_after);
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRule,
    testing::Values(
        LoadCase{"NeitherFile", std::nullopt, std::nullopt, DEFAULT_PATHS, 3, DEFAULT_BINDINGS, "3"},
        LoadCase{"OnlySensitivityMissing", "/bin/a\r\n~\r\n", std::nullopt,
                 {"/bin/a\n", "~\n"}, 3, "/bin/a\r\n~\r\n", "3"},
        LoadCase{"OnlyBindingsMissing", std::nullopt, "4", DEFAULT_PATHS, 4, DEFAULT_BINDINGS, "4"},
        LoadCase{"EmptyBindingsStayEmpty", "", "2", {}, 2, "", "2"},
        LoadCase{"ThreeLines", "a\nb\nc\n", "3", {"a\n", "b\n", "c\n"}, 3, "a\nb\nc\n", "3"},
        LoadCase{"EightLines", "1\n2\n3\n4\n5\n6\n7\n8\n", "3",
                 {"1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n", "8\n"}, 3,
                 "1\n2\n3\n4\n5\n6\n7\n8\n", "3"},
        LoadCase{"LastLineWithoutLineEnd", "a\nb", "3", {"a\n", "b"}, 3, "a\nb", "3"},
        LoadCase{"MixedLineEnds", "a\r\nb\nc\rd\r\n", "3", {"a\n", "b\n", "c\n", "d\n"}, 3,
                 "a\r\nb\nc\rd\r\n", "3"},
        LoadCase{"EmptyLinesOfEachEnd", "\r\r\n\n", "3", {"\n", "\n", "\n"}, 3, "\r\r\n\n", "3"},
        LoadCase{"BytesOutsideUtf8Kept", "/opt/caf\xe9\n", "3", {"/opt/caf\xe9\n"}, 3,
                 "/opt/caf\xe9\n", "3"}),
    case_name<LoadCase>);

// What takes a settings file's name instead of a regular file.
enum class Taker { None, Folder, Fifo };

void put_in_place(Taker taker, const std::string& name, const std::string& content)
{
    if (taker == Taker::Folder)
        fs::create_directory(name);
    else if (taker == Taker::Fifo)
        ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0) << std::strerror(errno);
    else
        write_file(name, content);
}

bool still_in_place(Taker taker, const std::string& name)
{
    return taker == Taker::Folder ? fs::is_directory(fs::symlink_status(name))
                                  : fs::is_fifo(fs::symlink_status(name));
}

// Runs `read` on another thread; should it block on a FIFO, the FIFO gets a writer
// that lets it go, and the test fails instead of hanging.
template <typename Read>
auto without_blocking(Read read, const std::vector<std::string>& fifos)
{
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(20s) == std::future_status::timeout) {
        ADD_FAILURE() << "the read blocked";
        for (const std::string& fifo : fifos)
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return result.get();
}

// A name taken by a folder or a FIFO can neither be read nor replaced by a file; the
// program goes on with the defaults in memory, says why, and leaves the user's thing
// in place. Nothing waits on a FIFO.
struct UnusableCase {
    const char* name;
    Taker bindings_taker;
    Taker slider_taker;
    std::vector<std::string> paths;
    int sensitivity;
};
void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

using UnusableFile = SettingsFilesWith<UnusableCase>;

TEST_P(UnusableFile, GivesTheDefaultInMemoryAndAnErrorLine)
{
    const UnusableCase& c = GetParam();
    const std::tuple<const char*, Taker, const char*> files[] = {
        {BINDINGS_FILE, c.bindings_taker, "/bin/a\n"},
        {SENSITIVITY_FILE, c.slider_taker, "4"}};
    for (const auto& [name, taker, content] : files)
        put_in_place(taker, name, content);

    testing::internal::CaptureStderr();
    const LoadedSettings settings =
        without_blocking(load_settings, {BINDINGS_FILE, SENSITIVITY_FILE});
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.paths, c.paths);
    EXPECT_EQ(settings.sensitivity, c.sensitivity);
    for (const auto& [name, taker, content] : files) {
        if (taker != Taker::None) {
            EXPECT_THAT(errors, HasSubstr(std::string(name) + ": not a regular file"));
            EXPECT_TRUE(still_in_place(taker, name));
        } else {
            EXPECT_EQ(file_bytes(name), content);
        }
    }
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableFile,
    testing::Values(UnusableCase{"BindingsFolder", Taker::Folder, Taker::None, DEFAULT_PATHS, 4},
                    UnusableCase{"SensitivityFolder", Taker::None, Taker::Folder, {"/bin/a\n"}, 3},
                    UnusableCase{"BothFolders", Taker::Folder, Taker::Folder, DEFAULT_PATHS, 3},
                    UnusableCase{"BindingsFifo", Taker::Fifo, Taker::None, DEFAULT_PATHS, 4},
                    UnusableCase{"SensitivityFifo", Taker::None, Taker::Fifo, {"/bin/a\n"}, 3}),
    case_name<UnusableCase>);

// ---- Reading rule of the sensitivity file ----

struct SensitivityCase {
    const char* name;
    std::string text;
    int sensitivity;
    bool holds_a_number;
};
void PrintTo(const SensitivityCase& c, std::ostream* out) { *out << c.name; }

using SensitivityReading = SettingsFilesWith<SensitivityCase>;

TEST_P(SensitivityReading, TakesTheFirstLineAndLeavesTheFileAlone)
{
    const SensitivityCase& c = GetParam();
    write_file(BINDINGS_FILE, DEFAULT_BINDINGS);
    write_file(SENSITIVITY_FILE, c.text);

    testing::internal::CaptureStderr();
    const LoadedSettings settings = load_settings();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.sensitivity, c.sensitivity);
    if (c.holds_a_number)
        EXPECT_EQ(errors, "");
    else
        EXPECT_THAT(errors, HasSubstr("slider.txt holds no whole number"));
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SensitivityReading,
    testing::Values(SensitivityCase{"SpacesAround", " 4 ", 4, true},
                    SensitivityCase{"CrLfThenMore", "4\r\n9", 4, true},
                    SensitivityCase{"LfThenMore", "4\n9", 4, true},
                    SensitivityCase{"LoneCrThenMore", "4\r9", 4, true},
                    SensitivityCase{"PlusSign", "+2", 2, true},
                    SensitivityCase{"ZeroClampedUp", "0", 1, true},
                    SensitivityCase{"SevenClampedDown", "7", 5, true},
                    SensitivityCase{"NegativeClampedUp", "-2", 1, true},
                    SensitivityCase{"HugeClampedDown", "123456789012345678901234567890", 5, true},
                    SensitivityCase{"Empty", "", 3, false},
                    SensitivityCase{"Letters", "abc", 3, false},
                    SensitivityCase{"DigitsThenLetter", "4x", 3, false},
                    SensitivityCase{"SignAlone", "-", 3, false},
                    SensitivityCase{"NumberOnSecondLine", "\n4", 3, false}),
    case_name<SensitivityCase>);

TEST_F(SettingsFiles, SliderLinesAreTheSensitivityFileWithoutLineEnds)
{
    write_file(SENSITIVITY_FILE, "4\r\n9\rx");
    EXPECT_EQ(load_settings().slider, (std::vector<std::string>{"4", "9", "x"}));
}

// ---- Write rules ----

struct BindingsWriteCase {
    const char* name;
    std::string before;
    std::optional<std::pair<int, std::string>> browsed;  // slot and new element
    std::string after;
};
void PrintTo(const BindingsWriteCase& c, std::ostream* out) { *out << c.name; }

using BindingsWrite = SettingsFilesWith<BindingsWriteCase>;

TEST_P(BindingsWrite, WritesEveryElementWithOneLineEnd)
{
    const BindingsWriteCase& c = GetParam();
    write_file(BINDINGS_FILE, c.before);
    write_file(SENSITIVITY_FILE, "3");
    std::vector<std::string> paths = load_settings().paths;
    fill_up_to_six(paths);
    if (c.browsed)
        paths[c.browsed->first] = c.browsed->second;

    write_bindings(paths);

    EXPECT_EQ(file_bytes(BINDINGS_FILE), c.after);
    // Read back, every element has its line end, the last one included.
    for (std::string& element : paths)
        if (element.empty() || element.back() != '\n')
            element += '\n';
    EXPECT_EQ(load_settings().paths, paths);
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingsWrite,
    testing::Values(
        BindingsWriteCase{"DefaultStaysDefault", DEFAULT_BINDINGS, std::nullopt, DEFAULT_BINDINGS},
        BindingsWriteCase{"EmptyBecomesSixLines", "", std::nullopt, DEFAULT_BINDINGS},
        BindingsWriteCase{"ThreeLinesBecomeSix", "a\nb\nc\n", std::pair{4, "/usr/bin/e\n"},
                          "a\nb\nc\n~\n/usr/bin/e\n~\n"},
        BindingsWriteCase{"EightLinesWrittenBack", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7 seven\r\n8\r\n",
                          std::pair{2, "/usr/bin/new prog\n"},
                          "1\n2\n/usr/bin/new prog\n4\n5\n6\n7 seven\n8\n"},
        BindingsWriteCase{"LastLineGetsItsLineEnd", "a\nb", std::nullopt, "a\nb\n~\n~\n~\n~\n"},
        BindingsWriteCase{"MixedLineEndsBecomeLf", "a\r\nb\nc\rd\re\nf", std::nullopt,
                          "a\nb\nc\nd\ne\nf\n"},
        BindingsWriteCase{"SpacesKept", "  /bin/a  \n", std::nullopt, "  /bin/a  \n~\n~\n~\n~\n~\n"}),
    case_name<BindingsWriteCase>);

class SensitivityWrite : public SettingsFilesWith<int> {};

TEST_P(SensitivityWrite, StoresOneDigitThatLoadsBack)
{
    write_file(BINDINGS_FILE, DEFAULT_BINDINGS);
    write_file(SENSITIVITY_FILE, "3");

    SettingsFileWriter writer(SENSITIVITY_FILE);
    writer.commit(sensitivity_text(GetParam()));

    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), std::to_string(GetParam()));
    EXPECT_EQ(load_settings().sensitivity, GetParam());
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

INSTANTIATE_TEST_SUITE_P(Values, SensitivityWrite, testing::Range(MIN_SENSITIVITY, MAX_SENSITIVITY + 1));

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

// Two copies of the program in one folder each write through a temporary file of
// their own.
TEST_F(SettingsFiles, TwoWritersAtOnceBothCommit)
{
    write_file(SENSITIVITY_FILE, "3");
    SettingsFileWriter first(SENSITIVITY_FILE);
    SettingsFileWriter second(SENSITIVITY_FILE);
    EXPECT_NO_THROW(first.commit("4"));
    EXPECT_NO_THROW(second.commit("5"));
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), "5");
    EXPECT_EQ(folder_entries(), std::set<std::string>{SENSITIVITY_FILE});
}

// ---- Paths the bindings file cannot hold ----

struct StorableCase {
    const char* name;
    std::optional<std::string> path;  // nothing: the text encoding cannot hold the path
    const char* refusal;  // empty: stored
};
void PrintTo(const StorableCase& c, std::ostream* out) { *out << c.name; }

using StorablePath = SettingsFilesWith<StorableCase>;

TEST_P(StorablePath, IsRefusedForLineBreaksNulAndMissingBytes)
{
    const StorableCase& c = GetParam();
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(storable_path(c.path), *c.path);
        return;
    }
    try {
        storable_path(c.path);
        ADD_FAILURE() << "the path was not refused";
    } catch (const SettingsError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.refusal));
        EXPECT_THAT(error.what(), HasSubstr("paths.txt"));
        EXPECT_THAT(error.what(), HasSubstr("the binding is not changed"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StorablePath,
    testing::Values(StorableCase{"PlainPath", "/usr/bin/firefox", ""},
                    StorableCase{"SpacesAndTilde", " /opt/my prog/~run ", ""},
                    StorableCase{"NotUtf8", "/opt/caf\xe9", ""},
                    StorableCase{"LineFeed", "/tmp/a\nb", "a line break"},
                    StorableCase{"CarriageReturn", "/tmp/a\rb", "a line break"},
                    StorableCase{"Nul", std::string("/tmp/a\0b", 8), "a NUL byte"},
                    StorableCase{"NotInTheTextEncoding", std::nullopt, "the system's text encoding lacks"}),
    case_name<StorableCase>);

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

TEST_F(SettingsFiles, AnUnfinishedWriteLeavesTheFileAndNoTemporaryFile)
{
    write_file(SENSITIVITY_FILE, "3");
    { SettingsFileWriter writer(SENSITIVITY_FILE); }
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), "3");
    EXPECT_EQ(folder_entries(), std::set<std::string>{SENSITIVITY_FILE});
}

TEST_F(SettingsFiles, AReplacedFileKeepsItsAccessRights)
{
    write_file(BINDINGS_FILE, DEFAULT_BINDINGS);
    fs::permissions(BINDINGS_FILE, fs::perms::owner_read | fs::perms::owner_write);
    write_bindings(DEFAULT_PATHS);
    EXPECT_EQ(fs::status(BINDINGS_FILE).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// ---- Failed writes ----

enum class Obstacle { ReadOnlyFile, FolderWithTheFilesName, FifoWithTheFilesName, NoRoomToWrite };

struct FailedWriteCase {
    const char* name;
    const char* file;
    Obstacle obstacle;
    const char* reason;
};
void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

using FailedWrite = SettingsFilesWith<FailedWriteCase>;

void write_new_content(const std::string& file)
{
    if (file == BINDINGS_FILE) {
        write_bindings(std::vector<std::string>(BINDING_SLOTS, "/usr/bin/a-new-program\n"));
    } else {
        SettingsFileWriter writer(file);
        writer.commit(sensitivity_text(5));
    }
}

TEST_P(FailedWrite, FailsWithTheErrorsTextAndKeepsTheOldContent)
{
    const FailedWriteCase& c = GetParam();
    const std::string old_content = "4\n";
    const Taker taker = c.obstacle == Obstacle::FolderWithTheFilesName ? Taker::Folder
                        : c.obstacle == Obstacle::FifoWithTheFilesName ? Taker::Fifo
                                                                       : Taker::None;
    put_in_place(taker, c.file, old_content);
    if (c.obstacle == Obstacle::ReadOnlyFile)
        fs::permissions(c.file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    try {
        std::optional<FileSizeLimit> limit;
        if (c.obstacle == Obstacle::NoRoomToWrite)
            limit.emplace(0);
        write_new_content(c.file);
        ADD_FAILURE() << "the write did not fail";
    } catch (const SettingsError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.file));
        EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }

    if (taker != Taker::None)
        EXPECT_TRUE(still_in_place(taker, c.file));
    else
        EXPECT_EQ(file_bytes(c.file), old_content);
    EXPECT_EQ(folder_entries(), std::set<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    testing::Values(
        FailedWriteCase{"ReadOnlyBindings", BINDINGS_FILE, Obstacle::ReadOnlyFile, "read-only"},
        FailedWriteCase{"ReadOnlySensitivity", SENSITIVITY_FILE, Obstacle::ReadOnlyFile, "read-only"},
        FailedWriteCase{"BindingsNameTakenByFolder", BINDINGS_FILE,
                        Obstacle::FolderWithTheFilesName, "not a regular file"},
        FailedWriteCase{"SensitivityNameTakenByFifo", SENSITIVITY_FILE,
                        Obstacle::FifoWithTheFilesName, "not a regular file"},
        FailedWriteCase{"NoRoomForBindings", BINDINGS_FILE, Obstacle::NoRoomToWrite, "File too large"},
        FailedWriteCase{"NoRoomForSensitivity", SENSITIVITY_FILE, Obstacle::NoRoomToWrite,
                        "File too large"}),
    case_name<FailedWriteCase>);

TEST_F(SettingsFiles, AReadOnlyFileStopsTheWriteBeforeItBegins)
{
    write_file(SENSITIVITY_FILE, "3");
    fs::permissions(SENSITIVITY_FILE, fs::perms::owner_read);
    EXPECT_THROW(SettingsFileWriter writer(SENSITIVITY_FILE), SettingsError);
}

// ---- Launch read rule ----

struct LaunchCase {
    const char* name;
    std::optional<std::string> bindings;
    int slot;
    std::optional<std::string> path;  // nullopt: the read fails
    const char* error_part;
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

using LaunchRead = SettingsFilesWith<LaunchCase>;

TEST_P(LaunchRead, GivesTheSlotsLineUnaltered)
{
    const LaunchCase& c = GetParam();
    if (c.bindings)
        write_file(BINDINGS_FILE, *c.bindings);

    if (c.path) {
        EXPECT_EQ(read_launch_path(c.slot), *c.path);
    } else {
        try {
            read_launch_path(c.slot);
            ADD_FAILURE() << "the read did not fail";
        } catch (const SettingsError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.error_part));
        }
    }
}

const std::string HAND_EDITED = "  /opt/my prog/run  \r\n~\n\n/bin/d\r/bin/e";

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchRead,
    testing::Values(
        LaunchCase{"SpacesKept", HAND_EDITED, 0, "  /opt/my prog/run  ", ""},
        LaunchCase{"UnboundMarkPassedOn", HAND_EDITED, 1, "~", ""},
        LaunchCase{"EmptyLine", HAND_EDITED, 2, "", ""},
        LaunchCase{"LoneCrEndsALine", HAND_EDITED, 3, "/bin/d", ""},
        LaunchCase{"LastLineWithoutLineEnd", HAND_EDITED, 4, "/bin/e", ""},
        LaunchCase{"TooFewLines", HAND_EDITED, 5, std::nullopt, "paths.txt has no line for custom key F"},
        LaunchCase{"EmptyFile", "", 0, std::nullopt, "paths.txt has no line for custom key A"},
        LaunchCase{"MissingFile", std::nullopt, 3, std::nullopt, "paths.txt"},
        LaunchCase{"LineSevenBelongsToNoSlot", repeat("~\n", 8), 6, std::nullopt, "slot 6"},
        // The program start takes a C string: it would start "/usr/bin/a".
        LaunchCase{"NulInTheLine", std::string("~\n/usr/bin/a\0b\n", 14), 1, std::nullopt,
                   "custom key B in paths.txt holds a NUL byte"}),
    case_name<LaunchCase>);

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
    }, {BINDINGS_FILE});
    EXPECT_THAT(error, HasSubstr("paths.txt: not a regular file"));
}

// ---- A reader in another thread during writes ----

std::string bindings_text(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path;
    return text;
}

TEST_F(SettingsFiles, AReaderNeverMeetsAHalfWrittenBindingsFile)
{
    const std::vector<std::string> first(BINDING_SLOTS, "/usr/bin/first-program\n");
    const std::vector<std::string> second = {"/a\n", "/b\n", "/c\n", "/d\n", "/e\n", "/f\n", "7\n", "8\n"};
    const std::set<std::string> whole_files = {bindings_text(first), bindings_text(second)};
    const std::set<std::string> last_slot = {"/usr/bin/first-program", "/f"};
    write_bindings(first);

    constexpr int rounds = 2000;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int round = 0; round < rounds; ++round)
            write_bindings(round % 2 == 0 ? second : first);
        writing = false;
    });

    // The reader stops at the first bad read, but only after the writer is joined.
    int reads = 0;
    std::optional<std::string> bad_read;
    while (writing && !bad_read) {
        const std::optional<std::string> text = file_bytes(BINDINGS_FILE);
        if (!text || !whole_files.count(*text)) {
            bad_read = "whole file: " + text.value_or("(no file)");
            break;
        }
        try {
            const std::string path = read_launch_path(BINDING_SLOTS - 1);
            if (!last_slot.count(path))
                bad_read = "custom key F: " + path;
        } catch (const SettingsError& error) {
            bad_read = error.what();
        }
        ++reads;
    }
    writer.join();
    EXPECT_EQ(bad_read, std::nullopt);
    EXPECT_GT(reads, 0);
}

}  // namespace
