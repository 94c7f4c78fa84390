#pragma once

#include <map>
#include <string>
#include <string_view>

// Which controllers may drive the desktop, by the IPv4 address they connect from. The
// user decides on a controller's first use; the decisions are kept in the controllers
// file in the working directory, one address and its decision a line:
//
//     127.0.0.1 allow
//     192.168.1.23 refuse
//     * allow
//
// "* allow" lets in every address that is not refused, without asking. An address is
// no identity (another device can take it over), so this narrows who may drive the
// desktop without being a password.

constexpr const char* CONTROLLERS_FILE = "controllers.txt";
// The machine's own controllers are allowed on the first start; the user can remove it.
constexpr const char* OWN_MACHINE_ADDRESS = "127.0.0.1";

// Where a controller's address stands with the user.
enum class Standing { allowed, refused, unknown };

struct ControllerDecisions {
    // Address → true when allowed, false when refused.
    std::map<std::string, bool> allowed;
    // The user lets in every address that is not refused, without being asked.
    bool allow_everyone = false;

    Standing standing(const std::string& address) const;
    bool operator==(const ControllerDecisions& other) const
    {
        return allowed == other.allowed && allow_everyone == other.allow_everyone;
    }
};

// The decisions of a first start: the machine's own address allowed, nobody else.
ControllerDecisions first_start_decisions();

// An address as ZeroMQ writes a peer's IPv4 address: four decimal numbers 0 to 255
// without leading zeros, joined by dots.
bool is_controller_address(std::string_view text);

// The text of the controllers file for `decisions`, with the platform's line ends.
std::string controllers_text(const ControllerDecisions& decisions);
// Reads that text; CR LF, LF and CR end lines, blank lines are skipped. Throws
// SettingsError naming the first line that is not "ADDRESS allow", "ADDRESS refuse"
// or "* allow".
ControllerDecisions parse_controllers(std::string_view text);

// The decisions kept in the controllers file. A missing file is a first start: the
// file is created with `first_start_decisions`. A file that cannot be read or holds a
// line that cannot be read means nobody is decided yet, so every controller is asked
// about; the file stays as it is until the user's next decision replaces it. Problems
// go to standard error.
ControllerDecisions load_controllers();
// Replaces the controllers file atomically; throws SettingsError when it cannot.
void store_controllers(const ControllerDecisions& decisions);
