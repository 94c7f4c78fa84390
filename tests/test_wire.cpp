#include "Wire.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MousePacket, EncodesLittleEndianWhateverTheHost)
{
    const auto first = encode_mouse_packet({-1, 2, 0});
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0}));
    const auto second = encode_mouse_packet({10, -3, 4});
    EXPECT_EQ(std::vector<std::uint8_t>(second.begin(), second.end()),
              (std::vector<std::uint8_t>{0x0A, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0x04, 0, 0, 0}));
}

TEST(MousePacket, DecodesWhatItEncodes)
{
    const MousePacket extremes{INT32_MIN, INT32_MAX, -1};
    const auto bytes = encode_mouse_packet(extremes);
    const auto decoded = decode_mouse_packet(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->dx, INT32_MIN);
    EXPECT_EQ(decoded->dy, INT32_MAX);
    EXPECT_EQ(decoded->action, -1);
}

TEST(MousePacket, OnlyExactlyTwelveBytesDecode)
{
    const std::vector<std::uint8_t> bytes(13, 1);
    for (std::size_t size : {0, 1, 11, 13})
        EXPECT_FALSE(decode_mouse_packet(bytes.data(), size)) << size << " bytes";
    EXPECT_TRUE(decode_mouse_packet(bytes.data(), 12));
}

TEST(KeyMessage, EncodesDecimalText)
{
    EXPECT_EQ(encode_key_message(65), "65");
    EXPECT_EQ(encode_key_message(-1), "-1");
    EXPECT_EQ(encode_key_message(0), "0");
}

struct ParseCase {
    const char* name;
    std::string message;
    std::int64_t code;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class KeyMessageParses : public testing::TestWithParam<ParseCase> {};

TEST_P(KeyMessageParses, ToTheKeyCode) { EXPECT_EQ(parse_key_message(GetParam().message), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(
    Accepted, KeyMessageParses,
    testing::Values(ParseCase{"plain", "65", 65}, ParseCase{"zero", "0", 0},
                    ParseCase{"negative", "-1", -1}, ParseCase{"plus_sign", "+65", 65},
                    ParseCase{"white_space_around", " \t65\r\n", 65},
                    ParseCase{"leading_zeros", "0065", 65},
                    ParseCase{"largest", "9223372036854775807", INT64_MAX},
                    ParseCase{"smallest", "-9223372036854775808", INT64_MIN}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    std::string message;
    std::string error;
};

void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.name; }

class KeyMessageRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(KeyMessageRejects, WithAClearText)
{
    try {
        parse_key_message(GetParam().message);
        FAIL() << "accepted";
    } catch (const KeyMessageError& error) {
        EXPECT_EQ(error.what(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, KeyMessageRejects,
    testing::Values(
        RejectCase{"empty", "", "key message \"\" is not a whole number"},
        RejectCase{"blank", "  ", "key message \"  \" is not a whole number"},
        RejectCase{"letters", "abc", "key message \"abc\" is not a whole number"},
        RejectCase{"sign_alone", "-", "key message \"-\" is not a whole number"},
        RejectCase{"inner_space", "6 5", "key message \"6 5\" is not a whole number"},
        RejectCase{"two_signs", "+-5", "key message \"+-5\" is not a whole number"},
        RejectCase{"invalid_utf8", "\xC3\x28", "key message is not valid UTF-8"},
        RejectCase{"encoded_surrogate", "\xED\xA0\x80", "key message is not valid UTF-8"},
        RejectCase{"ten_to_the_thirty", "1000000000000000000000000000000",
                   "key code \"1000000000000000000000000000000\" is out of range"},
        RejectCase{"just_past_64_bits", "9223372036854775808", "key code \"9223372036854775808\" is out of range"},
        RejectCase{"forged_log_line", "1\nTray icon was left-clicked.",
                   "key message \"1\\nTray icon was left-clicked.\" is not a whole number"},
        RejectCase{"terminal_escape_and_nul", std::string("\x1b[2J\0" "65", 7),
                   "key message \"\\x1b[2J\\x0065\" is not a whole number"},
        RejectCase{"long_garbage", std::string(100, 'x'),
                   "key message \"" + std::string(40, 'x') + "...\" is not a whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
