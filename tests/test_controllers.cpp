// The controllers file and the decisions it holds: its format both ways, and what a
// start makes of a missing, corrupt or unreadable file.
#include "Controllers.h"
#include "Settings.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Builds decisions from an address map and the everyone flag, to keep expected values short.
ControllerDecisions decided(std::map<std::string, bool> allowed, bool allow_everyone = false)
{
    ControllerDecisions decisions;
    decisions.allowed = std::move(allowed);
    decisions.allow_everyone = allow_everyone;
    return decisions;
}

struct ReadCase {
    const char* name;
    std::string text;
    ControllerDecisions expected;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadableFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadableFile, GivesItsDecisions)
{
    EXPECT_EQ(parse_controllers(GetParam().text), GetParam().expected);
}

// Blank lines, a CR before the LF, tabs, spaces around words and a missing last line end are all
// accepted. "* allow" sets allow_everyone and adds no map entry. A repeated address keeps its last
// decision.
INSTANTIATE_TEST_SUITE_P(
    Controllers, ReadableFile,
    testing::Values(
        ReadCase{"Empty", "", {}},
        ReadCase{"AllowedAndRefused", "192.168.1.23 allow\n10.0.0.7 refuse\n",
                 decided({{"192.168.1.23", true}, {"10.0.0.7", false}})},
        ReadCase{"EveryoneAndARefusal", "* allow\n10.0.0.7 refuse\n", decided({{"10.0.0.7", false}}, true)},
        ReadCase{"CrLfTabsBlankLinesAndNoLastLineEnd", "\r\n 127.0.0.1\tallow \r\n\r\n10.0.0.7 refuse",
                 decided({{"127.0.0.1", true}, {"10.0.0.7", false}})},
        ReadCase{"TheLastLineOfAnAddressWins", "10.0.0.7 allow\n10.0.0.7 refuse\n", decided({{"10.0.0.7", false}})}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct CorruptCase {
    const char* name;
    std::string text;
    std::string line_named;
};

void PrintTo(const CorruptCase& c, std::ostream* out) { *out << c.name; }

class CorruptFile : public testing::TestWithParam<CorruptCase> {};

// Each corrupt text must throw SettingsError with a message naming the failing line. Parsing
// without a throw fails the test.
TEST_P(CorruptFile, IsRefusedNamingTheLine)
{
    try {
        parse_controllers(GetParam().text);
        FAIL() << "read as valid";
    } catch (const SettingsError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().line_named), std::string::npos) << error.what();
    }
}

// "* refuse" counts as corrupt, since everyone can only be allowed. In the Binary row, the
// explicit length 9 keeps the zero bytes that would otherwise end the literal.
INSTANTIATE_TEST_SUITE_P(
    Controllers, CorruptFile,
    testing::Values(CorruptCase{"UnknownDecision", "127.0.0.1 allow\n10.0.0.7 maybe\n", "line 2"},
                    CorruptCase{"EveryoneRefused", "* refuse\n", "line 1"},
                    CorruptCase{"NoDecision", "10.0.0.7\n", "line 1"},
                    CorruptCase{"ThreeWords", "10.0.0.7 allow now\n", "line 1"},
                    CorruptCase{"HostName", "desk.local allow\n", "line 1"},
                    CorruptCase{"Binary", std::string("\x7f" "ELF\x02\x01\x01\0\0", 9), "line 1"}),
    [](const testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

TEST(Controllers, TheFileTextReadsBackAsTheSameDecisions)
{
    const ControllerDecisions decisions = decided({{"192.168.1.23", true}, {"10.0.0.7", false}}, true);
    EXPECT_EQ(controllers_text(decisions), text_lines({"* allow", "10.0.0.7 refuse", "192.168.1.23 allow"}));
    EXPECT_EQ(parse_controllers(controllers_text(decisions)), decisions);
}

TEST(Controllers, AnAddressIsFourNumbersAsZeroMqWritesThem)
{
    // Valid: four dot-separated decimal numbers from 0 to 255, with no leading zero and nothing
    // around them. Too few or too many parts, 256, empty parts, letters, IPv6 and the "*" marker
    // are all refused.
    for (const char* address : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "192.168.1.23"})
        EXPECT_TRUE(is_controller_address(address)) << address;
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.", ".1.2.3", "1..2.3",
                             "a.b.c.d", "::1", "1.2.3.4 ", "*"})
        EXPECT_FALSE(is_controller_address(text)) << text;
}

TEST(Controllers, ARefusalHoldsAlsoWhenEveryoneIsAllowed)
{
    // An address's own entry decides first, then allow_everyone. With neither, the standing is
    // unknown.
    const ControllerDecisions decisions = decided({{"10.0.0.7", false}, {"10.0.0.8", true}}, true);
    EXPECT_EQ(decisions.standing("10.0.0.7"), Standing::refused);
    EXPECT_EQ(decisions.standing("10.0.0.8"), Standing::allowed);
    EXPECT_EQ(decisions.standing("10.0.0.9"), Standing::allowed);
    EXPECT_EQ(decided({}).standing("10.0.0.9"), Standing::unknown);
}

// Every test starts inside a TempWorkingDir without CONTROLLERS_FILE. The first test relies on
// this to see a first start.
class ControllersFile : public testing::Test {
    TempWorkingDir folder_;
};

TEST_F(ControllersFile, AFirstStartAllowsTheMachineItselfAndWritesThat)
{
    EXPECT_EQ(load_controllers(), first_start_decisions());
    EXPECT_EQ(read_file(CONTROLLERS_FILE), text_lines({"127.0.0.1 allow"}));
}

TEST_F(ControllersFile, AnEmptiedFileAllowsNobodyNotEvenTheMachineItself)
{
    std::ofstream(CONTROLLERS_FILE).close();
    EXPECT_EQ(load_controllers(), ControllerDecisions{});
}

TEST_F(ControllersFile, ACorruptFileAllowsNobodyAndStaysAsItIs)
{
    // A single bad line voids the whole file, the earlier "* allow" included, and loading must
    // leave the file untouched.
    const std::string corrupt = "* allow\n127.0.0.1 allow\ngarbage\n";
    std::ofstream(CONTROLLERS_FILE, std::ios::binary) << corrupt;
    EXPECT_EQ(load_controllers(), ControllerDecisions{});
    EXPECT_EQ(read_file(CONTROLLERS_FILE), corrupt);
}

TEST_F(ControllersFile, AnUnreadableFileAllowsNobody)
{
    // A directory in the file's place cannot be read as text. Loading allows nobody and leaves the
    // directory in place.
    fs::create_directory(CONTROLLERS_FILE);
    EXPECT_EQ(load_controllers(), ControllerDecisions{});
    EXPECT_TRUE(fs::is_directory(CONTROLLERS_FILE));
}

TEST_F(ControllersFile, StoredDecisionsAreLoadedOnTheNextStart)
{
    const ControllerDecisions decisions = decided({{"192.168.1.23", true}, {"127.0.0.1", false}});
    store_controllers(decisions);
    EXPECT_EQ(load_controllers(), decisions);
}

}  // namespace
