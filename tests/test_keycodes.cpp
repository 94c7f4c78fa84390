/*
 * Checks get_key against keycodes_dict row by row. Each parameterised case pairs a code with the
 * name it must give, or with nullopt where the table has no row. A separate test pins the table's
 * size, so an added or lost row fails even if no case here covers it.
 */
#include "KeyCodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One row under test. The generator at the end of the instantiation turns name into the test's
// suffix, so each name must be unique and use only letters, digits and underscores.
struct KeyCase {
    const char* name;
    std::int64_t code;
    std::optional<std::string> key;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyNameTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyNameTable, GivesTheRowsNameOrNone)
{
    // Comparing optionals covers both outcomes: a named row must match the string exactly, and a
    // missing row must come back as nullopt, not as an empty string.
    EXPECT_EQ(get_key(GetParam().code), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyNameTable,
    testing::Values(
        // The six media codes, the only rows the keyboard receiver asks for.
        KeyCase{"VolumeUp", 175, "volumeup"}, KeyCase{"VolumeDown", 174, "volumedown"},
        KeyCase{"VolumeMute", 173, "volumemute"}, KeyCase{"NextTrack", 176, "nexttrack"},
        KeyCase{"PrevTrack", 177, "prevtrack"}, KeyCase{"PlayPause", 179, "playpause"},
        // The ends of each run of rows built by rule.
        KeyCase{"FirstDigit", 48, "0"}, KeyCase{"LastDigit", 57, "9"},
        KeyCase{"FirstLetterLowerCase", 65, "a"}, KeyCase{"LastLetter", 90, "z"},
        KeyCase{"FirstNumpadDigit", 96, "num0"}, KeyCase{"LastNumpadDigit", 105, "num9"},
        KeyCase{"FirstFunctionKey", 112, "f1"}, KeyCase{"LastFunctionKey", 123, "f12"},
        // Rows of note.
        KeyCase{"BracketKeyGivesOpeningParenthesis", 219, "("},
        KeyCase{"BracketKeyGivesClosingParenthesis", 221, ")"},
        KeyCase{"Backslash", 220, std::string(1, static_cast<char>(92))},
        KeyCase{"GraveAccent", 192, std::string(1, static_cast<char>(96))},
        KeyCase{"Shift", 16, "shift"}, KeyCase{"ExtraShiftCode", 304, "shift"},
        KeyCase{"Select", 93, "select"}, KeyCase{"Right", 39, "right"},
        KeyCase{"Delete", 46, "del"}, KeyCase{"Apostrophe", 222, "'"},
        // Codes without a row.
        KeyCase{"NoRowForStop", 178, std::nullopt},
        KeyCase{"NoRowForNumpadSeparator", 108, std::nullopt},
        KeyCase{"NoRowForZero", 0, std::nullopt},
        KeyCase{"NoRowForNegative", -1, std::nullopt},
        KeyCase{"NoRowForLargeCode", 1000, std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(KeyNameTableSize, Has105Rows)
{
    EXPECT_EQ(keycodes_dict.size(), 105u);
}

}  // namespace
