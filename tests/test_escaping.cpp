// Bytes from outside shown in log lines: nothing in them can start a line, drive the
// terminal or cut the line short.
#include "Escaping.h"
#include "Text.h"

#include <gtest/gtest.h>

namespace {

// One input and the exact text it must become; `name` labels the case in test names and failure
// messages.
struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

// Lets gtest print a failing case by its name rather than its raw bytes, which may hold control or
// invalid bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class Escaped : public testing::TestWithParam<EscapeCase> {};

// Valid UTF-8 passes through whole, while each byte of a bad or disallowed sequence is shown alone
// as a lowercase hex escape, e.g. E2 82 becomes "\xe2\x82".
TEST_P(Escaped, ShowsTheBytesAsPrintableText) { EXPECT_EQ(escaped(GetParam().bytes), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Bytes, Escaped,
    testing::Values(
        EscapeCase{"plain_ascii_unchanged", "press 65", "press 65"},
        EscapeCase{"newline_cannot_start_a_line", "1\nTray icon was left-clicked.", "1\\nTray icon was left-clicked."},
        EscapeCase{"carriage_return_and_tab", "a\rb\tc", "a\\rb\\tc"},
        EscapeCase{"nul_kept_visible", std::string("a\0b", 3), "a\\x00b"},
        EscapeCase{"terminal_escape_sequence", "\x1b[31mred", "\\x1b[31mred"},
        EscapeCase{"delete", "\x7f", "\\x7f"},
        EscapeCase{"backslash_and_quote", "a\\\"b", "a\\\\\\\"b"},
        EscapeCase{"valid_utf8_unchanged", "\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80", "\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        EscapeCase{"invalid_byte", "\xff" "A", "\\xffA"},
        EscapeCase{"truncated_character", "\xE2\x82", "\\xe2\\x82"},
        EscapeCase{"overlong_form", "\xC0\xAF", "\\xc0\\xaf"},
        EscapeCase{"encoded_surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"c1_control", "\xC2\x9B" "2J", "\\xc2\\x9b2J"},
        EscapeCase{"line_separator", "a\xE2\x80\xA8" "b", "a\\xe2\\x80\\xa8b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quoted, PutsTheEscapedBytesInQuotesAndCutsAtACharacter)
{
    EXPECT_EQ(quoted_bytes("a\"b"), "\"a\\\"b\"");
    // The limit counts bytes: "abcdef" keeps 3 and gains "...", while "abc" at exactly 3 is not
    // cut.
    EXPECT_EQ(quoted_bytes("abcdef", 3), "\"abc...\"");
    EXPECT_EQ(quoted_bytes("abc", 3), "\"abc\"");
    // The cut would fall inside the euro sign: it comes before it instead.
    EXPECT_EQ(quoted_bytes("ab\xE2\x82\xAC", 3), "\"ab...\"");
}

TEST(Utf8, StrictValidity)
{
    EXPECT_TRUE(code_points(""));
    // U+10FFFF, encoded F4 8F BF BF, is the highest code point accepted.
    EXPECT_EQ(code_points("\xE2\x82\xAC\xF4\x8F\xBF\xBF"), (std::vector<char32_t>{0x20AC, 0x10FFFF}));
    // These are, in order: a lead byte without its continuation, a surrogate, an overlong form, a
    // code point above U+10FFFF, and a cut-off character.
    for (const std::string bad : {"\xC3\x28", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(code_points(bad)) << escaped(bad);
}

}  // namespace
