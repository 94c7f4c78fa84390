// vantaloo-remote: what its commands send, and what it takes for an announcement.
#include "Discovery/Announcement.h"
#include "Remote.h"

#include <gtest/gtest.h>
#include <cmath>
#include <sstream>

namespace {

// --- What each command sends ------------------------------------------------------

MousePacket packet(std::int32_t dx, std::int32_t dy, std::int32_t action) { return {dx, dy, action}; }

// One command line and the requests parse_command must return for it, in order.
struct CommandCase {
    const char* name;
    const char* line;
    std::vector<RemoteRequest> requests;
};

void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }

// Requests are variants of MousePacket or int64. Two requests match only if they hold the same
// alternative and the same values. A packet matches field by field, since the test does not rely
// on any == for MousePacket.
bool same(const RemoteRequest& a, const RemoteRequest& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* left = std::get_if<MousePacket>(&a)) {
        const auto& right = std::get<MousePacket>(b);
        return left->dx == right.dx && left->dy == right.dy && left->action == right.action;
    }
    // index() matched above and the value is not a packet, so both sides must hold int64 here.
    return std::get<std::int64_t>(a) == std::get<std::int64_t>(b);
}

// Renders the requests actually produced for a failure message, with packets in brackets and key
// codes bare.
std::string describe(const std::vector<RemoteRequest>& requests)
{
    std::ostringstream text;
    for (const auto& request : requests) {
        if (const auto* p = std::get_if<MousePacket>(&request))
            text << "[" << p->dx << " " << p->dy << " " << p->action << "] ";
        else
            text << std::get<std::int64_t>(request) << " ";
    }
    return text.str();
}

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, SendsTheRequestsOfTheProtocol)
{
    // The second argument is the sensitivity. Three is used throughout, and none of these rows is
    // a scroll, which the test below covers.
    const auto sent = parse_command(GetParam().line, 3);
    // The sizes are checked first because std::equal with three iterators reads as many expected
    // rows as there are sent ones.
    EXPECT_TRUE(sent.size() == GetParam().requests.size() &&
                std::equal(sent.begin(), sent.end(), GetParam().requests.begin(), same))
        << describe(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Remote, Command,
    testing::Values(
        CommandCase{"MoveSendsTheStepsAsTheyAre", "move 10 -3", {packet(10, -3, 0)}},
        CommandCase{"Click", "click", {packet(0, 0, 1)}},
        CommandCase{"DoubleClick", "double-click", {packet(0, 0, 2)}},
        CommandCase{"RightClick", "  right-click  ", {packet(0, 0, 5)}},
        CommandCase{"DragHoldsMovesAndReleases", "drag 40 20", {packet(0, 0, 4), packet(40, 20, 4), packet(0, 0, 0)}},
        CommandCase{"KeyCodeIsPressedAndReleased", "key 65", {std::int64_t{65}, std::int64_t{65}}},
        CommandCase{"KeyNameOfTheSpecialTable", "key right", {std::int64_t{601}, std::int64_t{601}}},
        CommandCase{"KeyCharacter", "key é", {std::int64_t{233}, std::int64_t{233}}},
        CommandCase{"TypeKeepsInnerSpaces", "type a  €",
                    {std::int64_t{97}, std::int64_t{97}, std::int64_t{32}, std::int64_t{32}, std::int64_t{32},
                     std::int64_t{32}, std::int64_t{8364}, std::int64_t{8364}}},
        CommandCase{"MediaKey", "media volume-up", {std::int64_t{175}, std::int64_t{175}}},
        CommandCase{"LaunchIsSentOnceNotToggled", "launch b", {std::int64_t{130}}},
        CommandCase{"LaunchF", "launch F", {std::int64_t{126}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A line parse_command must refuse, with a piece of text its CommandError message must contain.
struct BadCommand {
    const char* name;
    const char* line;
    const char* says;
};

void PrintTo(const BadCommand& row, std::ostream* out) { *out << row.name; }

class BadCommands : public testing::TestWithParam<BadCommand> {};

TEST_P(BadCommands, AreRefusedWithTheReason)
{
    // Any refusal must come as CommandError. Another exception type fails the test as uncaught,
    // and a line that is accepted hits FAIL.
    try {
        parse_command(GetParam().line, 3);
        FAIL() << "accepted: " << GetParam().line;
    } catch (const CommandError& error) {
        // Matches a substring rather than the whole message, so only the stated reason is pinned
        // down.
        EXPECT_NE(std::string(error.what()).find(GetParam().says), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Remote, BadCommands,
    testing::Values(BadCommand{"Unknown", "jump 3", "unknown command \"jump\""},
                    BadCommand{"MissingArgument", "move 3", "usage: move DX DY"},
                    BadCommand{"NotANumber", "move 3 x", "DY must be a whole number"},
                    BadCommand{"BeyondThePacket", "move 2147483648 0", "DX must be between"},
                    BadCommand{"TooManyNotches", "scroll 1001", "N must be between"},
                    // "%" is 37 on the wire, which the desktop takes for the left arrow.
                    BadCommand{"CharacterTheDesktopTakesForAKey", "type 100%", "U+0025 cannot be typed"},
                    BadCommand{"TildeIsCustomKeyF", "type ~", "U+007E cannot be typed"},
                    BadCommand{"CustomCodeAsKey", "key 131", "use launch"},
                    BadCommand{"NoSuchKey", "key escapes", "no key is named"},
                    BadCommand{"NoSuchSlot", "launch G", "A to F"},
                    BadCommand{"NoSuchMediaKey", "media louder", "no media key"},
                    BadCommand{"NothingToType", "type", "usage: type TEXT"}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop turns the wheel by trunc(−dy × S × 0.75 / 10): every notch count at every
// sensitivity must come out exact.
TEST(RemoteScroll, TurnsTheWheelByExactlyTheNotchesAsked)
{
    for (int sensitivity = 1; sensitivity <= 5; ++sensitivity) {
        for (int notches = -60; notches <= 60; ++notches) {
            const auto requests = parse_command("scroll " + std::to_string(notches), sensitivity);
            ASSERT_EQ(requests.size(), 1u);
            const auto& sent = std::get<MousePacket>(requests.front());
            EXPECT_EQ(sent.action, 3);
            // Worked bound: at sensitivity 1, one notch needs −dy × 0.075 to lie in [1, 2). That
            // means dy must be between −26 and −14, so any rounding in parse_command shows up
            // across this sweep of −60 to 60 at every sensitivity.
            const double turned = std::trunc(-sent.dy * sensitivity * 0.75 / 10);
            EXPECT_EQ(turned, notches) << "sensitivity " << sensitivity << ", dy " << sent.dy;
        }
    }
}

struct DatagramCase {
    const char* name;
    const char* datagram;
    // The exact address expected, or nullptr where the datagram must not count as an announcement.
    const char* address;  // nullptr: no announcement
};

void PrintTo(const DatagramCase& row, std::ostream* out) { *out << row.name; }

class HeardDatagram : public testing::TestWithParam<DatagramCase> {};

TEST_P(HeardDatagram, GivesTheAnnouncedAddressOrNothing)
{
    // announced_address accepts only the exact tag followed by a strict dotted quad: four parts of
    // 0 to 255, no leading zeros and no trailing characters, not even a newline. A host name is
    // refused as well.
    const auto address = announced_address(GetParam().datagram);
    // A null address means the result must be nullopt. Otherwise it must equal the given string
    // exactly.
    if (GetParam().address)
        EXPECT_EQ(address, std::optional<std::string>(GetParam().address));
    else
        EXPECT_EQ(address, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Remote, HeardDatagram,
    testing::Values(DatagramCase{"Announcement", "vte130yj192.168.1.23", "192.168.1.23"},
                    DatagramCase{"Highest", "vte130yj255.255.255.255", "255.255.255.255"},
                    DatagramCase{"OtherTag", "vte130yk192.168.1.23", nullptr},
                    DatagramCase{"NoAddress", "vte130yj", nullptr},
                    DatagramCase{"ThreeParts", "vte130yj10.0.1", nullptr},
                    DatagramCase{"PartAbove255", "vte130yj10.0.1.256", nullptr},
                    DatagramCase{"LeadingZero", "vte130yj10.0.01.2", nullptr},
                    DatagramCase{"TrailingNewline", "vte130yj10.0.1.2\n", nullptr},
                    DatagramCase{"HostName", "vte130yjdesktop.lan", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
