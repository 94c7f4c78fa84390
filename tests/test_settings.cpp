// The settings files' rules as every platform keeps them; what only POSIX systems can
// put in a file's way (FIFOs, symbolic links, access rights, a size limit) is tested in
// test_settings_posix.cpp, what holds for the Windows code page in test_settings_win32.cpp.
#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include "test_settings_shared.h"

#include <wx/filefn.h>
#include <wx/tokenzr.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What the settings window does while it builds its labels.
void fill_up_to_six(std::vector<std::string>& paths)
{
    // Appends the unbound mark "~\n" until the list holds BINDING_SLOTS elements and never trims,
    // so the eight-line case keeps all eight; the ThreeLinesBecomeSix case shows the count is six,
    // with three loaded lines getting three "~\n" added.
    while (paths.size() < BINDING_SLOTS)
        paths.push_back("~\n");
}

// ---- Load rule ----

struct LoadCase {
    // One load scenario: the two files' bytes before loading, then the paths, sensitivity and file
    // bytes expected afterwards.
    const char* name;
    // Whether this is set decides whether write_file creates the bindings file before
    // load_settings runs.
    std::optional<std::string> bindings_before;  // nullopt: no such file
    std::optional<std::string> slider_before;
    std::vector<std::string> paths;
    int sensitivity;
    // Equals bindings_before whenever that file existed, so each case also checks that loading
    // never rewrites an existing file.
    std::string bindings_after;
    std::string slider_after;
};
// Lets googletest print a failing case by its name rather than by its bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

using LoadRule = SettingsFilesWith<LoadCase>;

// Only the files a case names are written first; load_settings must then create just the absent
// ones, stay silent on stderr and leave exactly the two files behind.
TEST_P(LoadRule, ReadsEachFileAndCreatesOnlyTheMissingOne)
{
    const LoadCase& c = GetParam();
    if (c.bindings_before)
        write_file(BINDINGS_FILE, *c.bindings_before);
    if (c.slider_before)
        write_file(SENSITIVITY_FILE, *c.slider_before);

    // The captured text must be empty: none of these cases may make load_settings report a
    // problem.
    testing::internal::CaptureStderr();
    const LoadedSettings settings = load_settings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(settings.paths, c.paths);
    EXPECT_EQ(settings.sensitivity, c.sensitivity);
    EXPECT_EQ(file_bytes(BINDINGS_FILE), c.bindings_after);
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), c.slider_after);
    // Exactly the two names, so loading leaves no temporary or extra file in the folder.
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

// Traces: MixedLineEnds splits "a\r\nb\nc\rd\r\n" at each of \r\n, \n and a lone \r, giving
// "a\n".."d\n" while the file keeps its own bytes; EmptyLinesOfEachEnd reads "\r", "\r\n", "\n" as
// three empty lines; LastLineWithoutLineEnd keeps "b" without a line end; an empty bindings file
// gives no paths at all rather than the defaults.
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

// A folder can take a settings file's name on every platform.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableFile,
    testing::Values(UnusableCase{"BindingsFolder", &FOLDER, nullptr, DEFAULT_PATHS, 4},
                    UnusableCase{"SensitivityFolder", nullptr, &FOLDER, {"/bin/a\n"}, 3},
                    UnusableCase{"BothFolders", &FOLDER, &FOLDER, DEFAULT_PATHS, 3}),
    case_name<UnusableCase>);

// ---- Reading rule of the sensitivity file ----

struct SensitivityCase {
    const char* name;
    std::string text;
    int sensitivity;
    // False means the text must make load_settings print the "holds no whole number" message and
    // fall back to 3.
    bool holds_a_number;
};
void PrintTo(const SensitivityCase& c, std::ostream* out) { *out << c.name; }

using SensitivityReading = SettingsFilesWith<SensitivityCase>;

// The bindings file is written first so that only the sensitivity file's reading is under test.
TEST_P(SensitivityReading, TakesTheFirstLineAndLeavesTheFileAlone)
{
    const SensitivityCase& c = GetParam();
    write_file(BINDINGS_FILE, DEFAULT_BINDINGS);
    write_file(SENSITIVITY_FILE, c.text);

    testing::internal::CaptureStderr();
    const LoadedSettings settings = load_settings();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.sensitivity, c.sensitivity);
    // A message is expected only for unparsable text; clamping an out-of-range number is silent.
    if (c.holds_a_number)
        EXPECT_EQ(errors, "");
    else
        EXPECT_THAT(errors, HasSubstr("slider.txt holds no whole number"));
    // The file keeps its bytes even when the value was clamped or unreadable, so loading never
    // corrects it.
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), c.text);
}

// Clamping bounds the value to 1..5: "0" and "-2" become 1, "7" becomes 5, and a number too long
// for an int still counts as a number and becomes 5; "\n4" fails because only the first line, here
// empty, is read.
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

// The slider field is the file split at every kind of line end with the ends dropped: "4\r\n9\rx"
// gives "4", "9", "x".
TEST_F(SettingsFiles, SliderLinesAreTheSensitivityFileWithoutLineEnds)
{
    write_file(SENSITIVITY_FILE, "4\r\n9\rx");
    EXPECT_EQ(load_settings().slider, (std::vector<std::string>{"4", "9", "x"}));
}

// ---- Write rules ----

struct BindingsWriteCase {
    const char* name;
    std::string before;
    // The slot index and the element the settings window would put there, line end included.
    std::optional<std::pair<int, std::string>> browsed;  // slot and new element
    std::string after;
};
void PrintTo(const BindingsWriteCase& c, std::ostream* out) { *out << c.name; }

using BindingsWrite = SettingsFilesWith<BindingsWriteCase>;

// Loads, pads like the window, optionally replaces one slot, writes, then checks the bytes and
// that loading them back gives the same elements.
TEST_P(BindingsWrite, WritesEveryElementWithOneLineEnd)
{
    const BindingsWriteCase& c = GetParam();
    write_file(BINDINGS_FILE, c.before);
    write_file(SENSITIVITY_FILE, "3");
    // The sensitivity file is written beforehand so this load creates nothing and the folder check
    // below sees only the two files.
    std::vector<std::string> paths = load_settings().paths;
    fill_up_to_six(paths);
    if (c.browsed)
        paths[c.browsed->first] = c.browsed->second;

    // write_bindings gets elements with and without line ends; each must come out as exactly one
    // line.
    write_bindings(paths);

    EXPECT_EQ(file_bytes(BINDINGS_FILE), c.after);
    // Read back, every element has its line end, the last one included.
    for (std::string& element : paths)
        if (element.empty() || element.back() != '\n')
            element += '\n';
    // The reloaded paths must match the adjusted list, so a write followed by a load loses and
    // adds nothing.
    EXPECT_EQ(load_settings().paths, paths);
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

// Traces: "a\nb" loads as "a\n", "b", is padded with four "~\n" and written with "b" given its
// line end; EightLinesWrittenBack keeps all eight lines and rewrites CRLF as the platform's line
// end; leading and trailing spaces pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindingsWrite,
    testing::Values(
        BindingsWriteCase{"DefaultStaysDefault", DEFAULT_BINDINGS, std::nullopt, DEFAULT_BINDINGS},
        BindingsWriteCase{"EmptyBecomesSixLines", "", std::nullopt, DEFAULT_BINDINGS},
        BindingsWriteCase{"ThreeLinesBecomeSix", "a\nb\nc\n", std::pair{4, "/usr/bin/e\n"},
                          text_lines({"a", "b", "c", "~", "/usr/bin/e", "~"})},
        BindingsWriteCase{"EightLinesWrittenBack", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7 seven\r\n8\r\n",
                          std::pair{2, "/usr/bin/new prog\n"},
                          text_lines({"1", "2", "/usr/bin/new prog", "4", "5", "6", "7 seven", "8"})},
        BindingsWriteCase{"LastLineGetsItsLineEnd", "a\nb", std::nullopt,
                          text_lines({"a", "b", "~", "~", "~", "~"})},
        BindingsWriteCase{"MixedLineEndsBecomePlatformLineEnds", "a\r\nb\nc\rd\re\nf", std::nullopt,
                          text_lines({"a", "b", "c", "d", "e", "f"})},
        BindingsWriteCase{"SpacesKept", "  /bin/a  \n", std::nullopt,
                          text_lines({"  /bin/a  ", "~", "~", "~", "~", "~"})}),
    case_name<BindingsWriteCase>);

// The parameter is the sensitivity value to store.
class SensitivityWrite : public SettingsFilesWith<int> {};

TEST_P(SensitivityWrite, StoresOneDigitThatLoadsBack)
{
    write_file(BINDINGS_FILE, DEFAULT_BINDINGS);
    write_file(SENSITIVITY_FILE, "3");

    // The writer is opened before its content is known; nothing reaches the file until commit.
    SettingsFileWriter writer(SENSITIVITY_FILE);
    writer.commit(sensitivity_text(GetParam()));

    // The stored bytes are just the decimal digits, with no line end.
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), std::to_string(GetParam()));
    EXPECT_EQ(load_settings().sensitivity, GetParam());
    EXPECT_EQ(folder_entries(), (std::set<std::string>{BINDINGS_FILE, SENSITIVITY_FILE}));
}

// testing::Range excludes its upper end, hence the +1 to cover MAX_SENSITIVITY itself.
INSTANTIATE_TEST_SUITE_P(Values, SensitivityWrite, testing::Range(MIN_SENSITIVITY, MAX_SENSITIVITY + 1));

// Two copies of the program in one folder each write through a temporary file of
// their own.
TEST_F(SettingsFiles, TwoWritersAtOnceBothCommit)
{
    write_file(SENSITIVITY_FILE, "3");
    // Both writers exist before either commits, as two programs would; each needs a temporary file
    // of its own, or the second commit would find the first one's gone.
    SettingsFileWriter first(SENSITIVITY_FILE);
    SettingsFileWriter second(SENSITIVITY_FILE);
    EXPECT_NO_THROW(first.commit("4"));
    EXPECT_NO_THROW(second.commit("5"));
    // The later commit wins, and neither leaves a temporary file behind.
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), "5");
    EXPECT_EQ(folder_entries(), std::set<std::string>{SENSITIVITY_FILE});
}

// ---- Paths the bindings file cannot hold ----

struct StorableCase {
    const char* name;
    std::optional<std::string> path;  // nothing: the text encoding cannot hold the path
    // An empty text means the path is stored unchanged; otherwise it is a part the refusal message
    // must contain.
    const char* refusal;  // empty: stored
};
void PrintTo(const StorableCase& c, std::ostream* out) { *out << c.name; }

using StorablePath = SettingsFilesWith<StorableCase>;

TEST_P(StorablePath, IsRefusedForLineBreaksNulAndMissingBytes)
{
    const StorableCase& c = GetParam();
    if (std::string(c.refusal).empty()) {
        // An accepted path comes back byte for byte.
        EXPECT_EQ(storable_path(c.path), *c.path);
        return;
    }
    try {
        // Must throw SettingsError; ADD_FAILURE is reached only if it returns normally.
        storable_path(c.path);
        ADD_FAILURE() << "the path was not refused";
    } catch (const SettingsError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.refusal));
        EXPECT_THAT(error.what(), HasSubstr("paths.txt"));
        // The message names the reason, the file and that the binding stays as it was.
        EXPECT_THAT(error.what(), HasSubstr("the binding is not changed"));
    }
}

// A byte outside UTF-8 is accepted, while a line break of either kind or a NUL is refused; nullopt
// stands for a chosen path the text encoding cannot represent.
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

// A chosen path that the platform's text encoding holds is stored as bytes that show
// as the same path again. "é" is held by UTF-8 and by the Western code pages alike.
TEST(StoredPathBytes, ShowAsTheChosenPathAgain)
{
    // The empty string is included, so even an empty choice must convert, pass storable_path
    // unchanged and display as itself.
    for (const std::string chosen : {"/usr/bin/firefox", "/opt/caf\xc3\xa9/run", ""}) {
        const std::optional<std::string> stored = stored_path_bytes(wxString::FromUTF8(chosen));
        ASSERT_NE(stored, std::nullopt) << chosen;
        EXPECT_EQ(storable_path(stored), *stored) << chosen;
        EXPECT_EQ(displayable_text(*stored), chosen);
    }
}

// ---- What the file dialog offers ----

// The dialog takes "description|patterns|description|patterns...": a field too many or
// too few would shift every later description into the place of patterns.
TEST(ProgramWildcard, IsPairsOfDescriptionAndPatterns)
{
    wxArrayString descriptions;
    wxArrayString filters;
    // The count is the number of description and pattern pairs the parser found.
    const size_t count = static_cast<size_t>(wxParseCommonDialogsFilter(PROGRAM_WILDCARD, descriptions, filters));
    ASSERT_GT(count, 0u);
    // wxTOKEN_RET_EMPTY_ALL keeps empty fields, so a stray or doubled "|" adds a token and makes
    // the count differ from twice the pair count.
    EXPECT_EQ(wxStringTokenize(PROGRAM_WILDCARD, "|", wxTOKEN_RET_EMPTY_ALL).size(), 2 * count);
    for (size_t i = 0; i < count; ++i) {
        // Strip removes surrounding whitespace first, so a field of spaces counts as empty.
        EXPECT_FALSE(descriptions[i].Strip(wxString::both).empty()) << "filter " << i;
        EXPECT_FALSE(filters[i].Strip(wxString::both).empty()) << "filter " << i;
    }
}

// A writer destroyed without commit must leave the old bytes and remove its temporary file.
TEST_F(SettingsFiles, AnUnfinishedWriteLeavesTheFileAndNoTemporaryFile)
{
    write_file(SENSITIVITY_FILE, "3");
    { SettingsFileWriter writer(SENSITIVITY_FILE); }
    EXPECT_EQ(file_bytes(SENSITIVITY_FILE), "3");
    EXPECT_EQ(folder_entries(), std::set<std::string>{SENSITIVITY_FILE});
}

// ---- Failed writes ----

// A file made read-only for as long as this lives: Windows removes no read-only file,
// so the test's folder could not go afterwards.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string file) : file_(std::move(file))
    {
        // Sets only read bits, removing every write bit the file had.
        fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    ~ReadOnlyFile()
    {
        std::error_code ignored;
        // Adds back only the owner's write bit; the error_code overload keeps the destructor from
        // throwing if the file is gone.
        fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    // Not copyable, so the write bit is restored once, by the single owner.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

private:
    std::string file_;
};

// The guard lives as long as the returned shared_ptr; the void type lets a FailedWriteCase hold
// any such guard.
std::shared_ptr<void> make_read_only(const std::string& file) { return std::make_shared<ReadOnlyFile>(file); }

// Each case gives the file, what takes its name, the guard to apply and a part of the expected
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    testing::Values(
        FailedWriteCase{"ReadOnlyBindings", BINDINGS_FILE, nullptr, make_read_only, "read-only"},
        FailedWriteCase{"ReadOnlySensitivity", SENSITIVITY_FILE, nullptr, make_read_only, "read-only"},
        FailedWriteCase{"BindingsNameTakenByFolder", BINDINGS_FILE, &FOLDER, nullptr, "not a regular file"}),
    case_name<FailedWriteCase>);

TEST_F(SettingsFiles, AReadOnlyFileStopsTheWriteBeforeItBegins)
{
    write_file(SENSITIVITY_FILE, "3");
    const ReadOnlyFile read_only(SENSITIVITY_FILE);
    // The constructor itself throws, so a read-only target is refused before any write starts.
    EXPECT_THROW(SettingsFileWriter writer(SENSITIVITY_FILE), SettingsError);
}

// ---- Launch read rule ----

struct LaunchCase {
    const char* name;
    std::optional<std::string> bindings;
    int slot;
    std::optional<std::string> path;  // nullopt: the read fails
    // The part of the SettingsError message expected when path is nullopt.
    const char* error_part;
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

using LaunchRead = SettingsFilesWith<LaunchCase>;

// Each slot's line must come back exactly as stored, or the read must fail with the named message.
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

// Five lines ended in turn by \r\n, \n, \n, a lone \r and nothing: slots 0 to 4 hold "  /opt/my
// prog/run  ", "~", "", "/bin/d" and "/bin/e".
const std::string HAND_EDITED = "  /opt/my prog/run  \r\n~\n\n/bin/d\r/bin/e";

// Slot index 0 is key A, so slot 5 is F; the eight-line file shows that slot 6 is refused even
// though its line exists; the length 14 keeps the embedded NUL in the string.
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

// ---- A reader in another thread during writes ----

TEST_F(SettingsFiles, AReaderNeverMeetsAHalfWrittenBindingsFile)
{
    const std::vector<std::string> first(BINDING_SLOTS, "/usr/bin/first-program");
    const std::vector<std::string> second = {"/a", "/b", "/c", "/d", "/e", "/f", "7", "8"};
    // Any read of the whole file must equal one of these two texts exactly.
    const std::set<std::string> whole_files = {text_lines(first), text_lines(second)};
    // The last slot's line in the first and the second content respectively.
    const std::set<std::string> last_slot = {"/usr/bin/first-program", "/f"};
    write_bindings(first);

    // The writer alternates second and first, so the file changes content on every round.
    constexpr int rounds = 2000;
    std::atomic<bool> writing{true};
    // A write that fails because a reader has the file open is a failure too.
    std::optional<std::string> failed_write;
    // A SettingsError stops the writing loop; its message is kept for the check after join.
    std::thread writer([&] {
        try {
            for (int round = 0; round < rounds; ++round)
                write_bindings(round % 2 == 0 ? second : first);
        } catch (const SettingsError& error) {
            failed_write = error.what();
        }
        // Clearing the flag ends the reader's loop once the writes are done or have failed.
        writing = false;
    });

    // The reader stops at the first bad read, but only after the writer is joined.
    int reads = 0;
    std::optional<std::string> bad_read;
    // The reads are the program's own.
    while (writing && !bad_read) {
        try {
            const std::string text = read_whole_file(BINDINGS_FILE);
            if (!whole_files.count(text)) {
                bad_read = "whole file: " + text;
                break;
            }
            // Also reads the last slot through read_launch_path, the path the keyboard receiver
            // uses.
            const std::string path = read_launch_path(BINDING_SLOTS - 1);
            if (!last_slot.count(path))
                bad_read = "custom key F: " + path;
        } catch (const SettingsError& error) {
            // A failed read, for example a file momentarily absent, counts as a bad read.
            bad_read = error.what();
        }
        ++reads;
    }
    // Joining before the checks makes the writer's failed_write visible to this thread.
    writer.join();
    EXPECT_EQ(failed_write, std::nullopt);
    EXPECT_EQ(bad_read, std::nullopt);
    // At least one pass of the reader's loop must have run for the test to prove anything.
    EXPECT_GT(reads, 0);
}

}  // namespace
