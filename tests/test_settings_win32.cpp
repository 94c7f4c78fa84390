// The settings files' Windows part: chosen paths stored in the ANSI code page, the
// programs that the file dialog lists, and a replacement that waits out a reader. The code page rows are those of code page 1252
// (Western European), which wine and English Windows use.
#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <wx/filefn.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::HasSubstr;

constexpr UINT WESTERN_EUROPEAN = 1252;

struct CodePageCase {
    const char* name;
    const char* chosen;                 // UTF-8, the path that the file dialog gave
    std::optional<std::string> stored;  // nothing: the code page cannot hold it
};
void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.name; }

class ChosenPathInCodePage1252 : public testing::TestWithParam<CodePageCase> {
protected:
    void SetUp() override
    {
        if (GetACP() != WESTERN_EUROPEAN)
            GTEST_SKIP() << "the system's code page is " << GetACP() << ", these rows are for 1252";
    }
};

// A path that the code page holds is stored as its bytes there and shows as itself
// again; any other is refused with a message that says why, and stays unstored.
TEST_P(ChosenPathInCodePage1252, IsStoredInItsBytesOrRefused)
{
    const CodePageCase& c = GetParam();
    const std::optional<std::string> stored = stored_path_bytes(wxString::FromUTF8(c.chosen));
    EXPECT_EQ(stored, c.stored);
    if (c.stored) {
        EXPECT_EQ(storable_path(stored), *c.stored);
        EXPECT_EQ(displayable_text(*c.stored), c.chosen);
        return;
    }
    try {
        storable_path(stored);
        ADD_FAILURE() << "the path was not refused";
    } catch (const SettingsError& refusal) {
        EXPECT_THAT(refusal.what(), HasSubstr("a character that the system's text encoding lacks"));
        EXPECT_THAT(refusal.what(), HasSubstr("paths.txt cannot hold; the binding is not changed"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChosenPathInCodePage1252,
    testing::Values(
        CodePageCase{"PlainPath", "C:\\Program Files\\Tool\\tool.exe", "C:\\Program Files\\Tool\\tool.exe"},
        CodePageCase{"AccentedLetter", "C:\\Tools\\Caf\xc3\xa9\\run.exe", "C:\\Tools\\Caf\xe9\\run.exe"},
        CodePageCase{"EuroSign", "C:\\Tools\\\xe2\x82\xac.bat", "C:\\Tools\\\x80.bat"},
        // Stored as "Tokyo", its nearest form, the path would name another file.
        CodePageCase{"LetterWithOnlyANearForm", "C:\\T\xc5\x8dky\xc5\x8d\\run.exe", std::nullopt},
        CodePageCase{"CjkCharacter", "C:\\Tools\\\xe6\x97\xa5\\run.exe", std::nullopt},
        CodePageCase{"EmojiBeyondTheBasicPlane", "C:\\Tools\\\xf0\x9f\x98\x80.exe", std::nullopt}),
    [](const testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

// The first filter, the one selected when the dialog opens, lists the programs that
// Windows starts from a file, and no documents.
TEST(ProgramWildcard, TheFirstFilterListsExeAndBatFiles)
{
    wxArrayString descriptions;
    wxArrayString filters;
    ASSERT_GT(wxParseCommonDialogsFilter(PROGRAM_WILDCARD, descriptions, filters), 0);
    const wxArrayString patterns = wxStringTokenize(filters[0], ";");
    const auto listed = [&](const char* file) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const wxString& pattern) { return wxMatchWild(pattern.Strip(wxString::both), file); });
    };
    EXPECT_TRUE(listed("tool.exe"));
    EXPECT_TRUE(listed("start tool.bat"));
    EXPECT_FALSE(listed("notes.txt"));
}

// A reader that does not let others delete the file (a virus scanner, an editor, the
// C library's fopen) keeps Windows from replacing it while it holds the file; a short
// hold delays the write rather than failing it.
TEST(SettingsFileReplacement, WaitsOutAReaderThatHoldsTheFileBriefly)
{
    using namespace std::chrono_literals;
    TempWorkingDir folder;
    const std::vector<std::string> paths(BINDING_SLOTS, "C:\\Tools\\new.exe");
    write_bindings(std::vector<std::string>(BINDING_SLOTS, "~"));
    const HANDLE reader = CreateFileA(BINDINGS_FILE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::thread release([reader] {
        std::this_thread::sleep_for(300ms);
        CloseHandle(reader);
    });
    EXPECT_NO_THROW(write_bindings(paths));
    release.join();
    EXPECT_EQ(read_file(BINDINGS_FILE), text_lines(paths));
}

}  // namespace
