/*
 * Builds requests from command lines and sends them to a desktop. parse_command makes one line
 * into MousePackets or key codes, and a key needs two identical codes: the first presses it and
 * the second releases it. run_remote reads the options and the command and parses the whole
 * command before any network use. Then it finds the desktop, from --host or as the first one heard
 * announcing itself, and sends through Desktop. Desktop opens the mouse or keyboard channel the
 * first time a request needs it. A script is parsed to its end before its first line is sent.
 */
#include "Remote.h"

#include "Discovery/Listener.h"
#include "Discovery/Udp.h"
#include "KeyCodes.h"
#include "Networking.h"
#include "Settings.h"
#include "Text.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

namespace {

// These values go into MousePacket's action and, through it, into mouse_click on the mouse
// channel.
enum Action : std::int32_t { MOTION = 0, CLICK = 1, DOUBLE_CLICK = 2, SCROLL = 3, HOLD = 4, RIGHT_CLICK = 5 };

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr double DEFAULT_WAIT_SECONDS = 5;
// This bounds scroll's N. At 1000 notches the product 1000 × 40 stays far inside std::int64_t.
constexpr std::int64_t MOST_NOTCHES = 1000;
// The receiver moves the pointer by delta × sensitivity × 0.75 and turns the wheel by
// −dy × sensitivity × 0.75 / 10 notches, truncated; 40 / 3 is 10 / 0.75.
constexpr std::int64_t WHEEL_NUMERATOR = 40;
constexpr std::int64_t WHEEL_DENOMINATOR = 3;

const char* const USAGE = R"(usage: vantaloo-remote [--host ADDRESS] [--wait SECONDS] [--sensitivity S] COMMAND
       vantaloo-remote discover [--wait SECONDS]
       vantaloo-remote [--host ADDRESS] script FILE|-

Finds desktops that run Vantaloo on this network and drives their pointer and keyboard.

Commands (each waits for the desktop's "OK", at most 3 s per request):
  discover             print each desktop heard within the wait (default 5 s)
  move DX DY           move the pointer; the desktop scales DX and DY by
                       sensitivity x 0.75 (2.25 at the default sensitivity 3)
  click, double-click, right-click
  scroll N             turn the wheel N notches, up when N > 0, down when N < 0; sent as
                       dy = -ceil(N x 10 / (0.75 x S)) with S the desktop's sensitivity
                       (--sensitivity, default 3). After a scroll or a right click the
                       desktop drops the motion of the next five pointer requests.
  drag DX DY           hold the left button, move, release
  key NAME|CODE        press and release a key: a decimal key code, one character, or
                       backspace tab enter shift ctrl alt capslock escape left up right
                       down winleft del
  type TEXT            press and release each character of the UTF-8 text
  media NAME           play-pause next previous mute volume-up volume-down
  launch A..F          start the program bound to a custom key
  script FILE|-        one command a line (from standard input for -); lines starting
                       with # are comments; stops at the first failure

Options:
  --host ADDRESS       the desktop to drive; without it, the first one heard
  --wait SECONDS       how long to listen for desktops (default 5)
  --sensitivity S      the desktop's mouse sensitivity, 1 to 5 (default 3)

Exit status: 0 when every request was answered, 1 when one was not (or no desktop
was found), 2 for a command that cannot be sent as written.
)";

// The key codes that `media NAME` sends, pressed and then released. The map's std::less<> lets it
// be searched with a string_view argument.
const std::map<std::string, std::int64_t, std::less<>> MEDIA_NAMES = {
    {"play-pause", 179}, {"next", 176},       {"previous", 177},
    {"mute", 173},       {"volume-up", 175},  {"volume-down", 174}};

size_t first_word_length(std::string_view text)
{
    return static_cast<size_t>(std::find_if(text.begin(), text.end(), is_space) - text.begin());
}

// Text is stripped and the first word is taken, then the rest after that word is stripped again.
// So "  a  bc " gives "a" and "bc", and blank text gives no words.
std::vector<std::string_view> words_of(std::string_view text)
{
    std::vector<std::string_view> words;
    for (text = strip(text); !text.empty(); text = strip(text.substr(words.back().size())))
        words.push_back(text.substr(0, first_word_length(text)));
    return words;
}

// A KeyMessageError from parse_key_message becomes a CommandError that names `what`. A value
// outside [lowest, highest] gives a CommandError as well; the bounds are inclusive.
std::int64_t whole_number(std::string_view word, std::int64_t lowest, std::int64_t highest, const std::string& what)
{
    std::int64_t value = 0;
    try {
        value = parse_key_message(word);
    } catch (const KeyMessageError&) {
        throw CommandError(what + " must be a whole number, not \"" + std::string(word) + "\"");
    }
    if (value < lowest || value > highest)
        throw CommandError(what + " must be between " + std::to_string(lowest) + " and " +
                           std::to_string(highest) + ", not " + std::to_string(value));
    return value;
}

// Bounding to the std::int32_t range makes the cast below exact.
std::int32_t motion_step(std::string_view word, const std::string& what)
{
    return static_cast<std::int32_t>(whole_number(word, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max(), what));
}

void expect_arguments(const std::vector<std::string_view>& arguments, size_t count, const std::string& usage)
{
    if (arguments.size() != count)
        throw CommandError("usage: " + usage);
}

// A code is reserved when it is in CUSTOM_KEYS, in MEDIA_KEYS, or the code of any row of
// SPECIAL_KEYS.
bool is_reserved_code(std::int64_t code)
{
    const auto in = [code](const std::vector<std::int64_t>& codes) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    return in(CUSTOM_KEYS) || in(MEDIA_KEYS) ||
           std::any_of(SPECIAL_KEYS.begin(), SPECIAL_KEYS.end(), [code](const auto& row) { return row.first == code; });
}

// The key code that types a character. The desktop takes some code points as other
// keys ("%" is 37, the left arrow; "~" is 126, custom key F); such characters cannot be
// typed, except the control characters whose key does what they mean.
std::int64_t character_code(char32_t character)
{
    switch (character) {
    case '\b':
    case '\t':
    case '\r':
    case 0x1B:
        return character;
    // A newline is sent as 13, the same code as '\r', so "\n" and "\r" in the text give the same
    // key.
    case '\n':
        return 13;
    default:
        break;
    }
    if (is_reserved_code(character))
        throw CommandError("the character " + code_point_name(character) + " cannot be typed: the desktop takes its code " +
                           std::to_string(character) + " for another key");
    return character;
}

std::int64_t single_character_code(std::string_view text)
{
    const auto characters = code_points(text);
    if (!characters || characters->size() != 1)
        return -1;
    return character_code(characters->front());
}

std::int64_t key_code(std::string_view name)
{
    // A name of digits only is taken as a code. Only custom-key codes are refused here; other
    // reserved codes pass, so "key 37" sends 37 as it stands.
    if (!name.empty() && std::all_of(name.begin(), name.end(), is_digit)) {
        const std::int64_t code = whole_number(name, 0, std::numeric_limits<std::int64_t>::max(), "the key code");
        if (std::find(CUSTOM_KEYS.begin(), CUSTOM_KEYS.end(), code) != CUSTOM_KEYS.end())
            throw CommandError("key code " + std::to_string(code) + " is a custom key: use launch");
        return code;
    }
    for (const auto& [code, key_name] : SPECIAL_KEYS) {
        // SPECIAL_KEYS names of one character are skipped, so a single character always goes
        // through single_character_code and its reserved-code check.
        if (key_name == name && key_name.size() > 1)
            return code;
    }
    const std::int64_t code = single_character_code(name);
    if (code < 0)
        throw CommandError("no key is named \"" + std::string(name) + "\"");
    return code;
}

void press_and_release(std::vector<RemoteRequest>& requests, std::int64_t code)
{
    // The desktop presses a key at its first message and releases it at the next.
    requests.emplace_back(code);
    // The second, identical request is the release.
    requests.emplace_back(code);
}

// With N = 1 and sensitivity 3, the divisor is 9, the magnitude is (40 + 8) / 9 = 5 and dy is −5.
// The desktop then turns 5 × 3 × 0.75 / 10 = 1.125, which truncates to 1 notch. With N = −2 the
// magnitude is 88 / 9 = 9 and dy is 9, which gives −2.025, so −2 notches.
std::int32_t wheel_dy(std::int64_t notches, int sensitivity)
{
    // Rounded away from zero, so that the truncating desktop turns exactly N notches.
    const std::int64_t divisor = WHEEL_DENOMINATOR * sensitivity;
    const std::int64_t magnitude = (std::abs(notches) * WHEEL_NUMERATOR + divisor - 1) / divisor;
    return static_cast<std::int32_t>(notches > 0 ? -magnitude : magnitude);
}

std::vector<RemoteRequest> parse_type(std::string_view text)
{
    const auto characters = code_points(text);
    if (!characters)
        throw CommandError("the text to type is not valid UTF-8");
    // Text that is empty, or only whitespace once the line is stripped, is a usage error rather
    // than a request to type nothing.
    if (characters->empty())
        throw CommandError("usage: type TEXT");
    std::vector<RemoteRequest> requests;
    for (const char32_t character : *characters)
        press_and_release(requests, character_code(character));
    return requests;
}

}  // namespace

std::vector<RemoteRequest> parse_command(std::string_view line, int sensitivity)
{
    // The line is stripped first, so command_end is measured from its first word. Trailing spaces
    // never reach `type`.
    line = strip(line);
    const size_t command_end = first_word_length(line);
    const std::string command(line.substr(0, command_end));
    // The text after the one space that follows the command, for `type`.
    const std::string_view text = line.substr(std::min(line.size(), command_end + 1));
    const std::vector<std::string_view> arguments = words_of(text);

    if (command == "move" || command == "drag") {
        expect_arguments(arguments, 2, command + " DX DY");
        const MousePacket step{motion_step(arguments[0], "DX"), motion_step(arguments[1], "DY"),
                               command == "move" ? MOTION : HOLD};
        if (command == "move")
            return {step};
        // A drag is three packets: a hold where the pointer stands, the held motion, then an empty
        // MOTION packet that lets the button go.
        return {MousePacket{0, 0, HOLD}, step, MousePacket{0, 0, MOTION}};
    }
    // Each click is one packet with no motion, so it acts where the pointer already is.
    static const std::map<std::string, Action> clicks = {
        {"click", CLICK}, {"double-click", DOUBLE_CLICK}, {"right-click", RIGHT_CLICK}};
    if (const auto click = clicks.find(command); click != clicks.end()) {
        expect_arguments(arguments, 0, command);
        return {MousePacket{0, 0, click->second}};
    }
    if (command == "scroll") {
        expect_arguments(arguments, 1, "scroll N");
        const std::int64_t notches = whole_number(arguments[0], -MOST_NOTCHES, MOST_NOTCHES, "N");
        return {MousePacket{0, wheel_dy(notches, sensitivity), SCROLL}};
    }
    std::vector<RemoteRequest> requests;
    if (command == "key") {
        expect_arguments(arguments, 1, "key NAME|CODE");
        press_and_release(requests, key_code(arguments[0]));
    } else if (command == "type") {
        return parse_type(text);
    } else if (command == "media") {
        expect_arguments(arguments, 1, "media play-pause|next|previous|mute|volume-up|volume-down");
        const auto media = MEDIA_NAMES.find(arguments[0]);
        if (media == MEDIA_NAMES.end())
            throw CommandError("no media key is named \"" + std::string(arguments[0]) + "\"");
        press_and_release(requests, media->second);
    } else if (command == "launch") {
        expect_arguments(arguments, 1, "launch A..F");
        const std::string_view slot = arguments[0];
        // toupper means "launch a" works as well as "launch A"; the letter then picks entry 0 to 5
        // of CUSTOM_KEYS.
        if (slot.size() != 1 || std::toupper(static_cast<unsigned char>(slot[0])) < 'A' ||
            std::toupper(static_cast<unsigned char>(slot[0])) > 'F')
            throw CommandError("custom keys are A to F, not \"" + std::string(slot) + "\"");
        // A custom key gets a single request, not the press-and-release pair the other keys get.
        requests.emplace_back(CUSTOM_KEYS[std::toupper(static_cast<unsigned char>(slot[0])) - 'A']);
    } else {
        throw CommandError("unknown command \"" + command + "\"");
    }
    return requests;
}

namespace {

// The defaults hold when an option is not given. Each option given again overwrites the earlier
// value.
struct Options {
    std::optional<std::string> host;
    double wait_seconds = DEFAULT_WAIT_SECONDS;
    int sensitivity = DEFAULT_SENSITIVITY;
};

// The two channels of one desktop, each connected when it is first needed.
class Desktop {
public:
    // No connection is made here; each channel connects the first time a request needs it.
    explicit Desktop(std::string address) : address_(std::move(address)) {}

    void send(const RemoteRequest& request)
    {
        if (const auto* packet = std::get_if<MousePacket>(&request)) {
            // The first mouse request opens the mouse channel and keeps it for the rest of this
            // Desktop's life.
            if (!mouse_)
                mouse_.emplace(address_, MOUSE_PORT, "Mouse");
            mouse_->mouse_x = packet->dx;
            mouse_->mouse_y = packet->dy;
            mouse_->mouse_click = packet->action;
            // The packet travels in the channel's mouse_x, mouse_y and mouse_click fields, which
            // are set before each send.
            check(mouse_->send_commands(), *mouse_);
        } else {
            if (!keyboard_)
                keyboard_.emplace(address_, KEYBOARD_PORT, "Keyboard");
            keyboard_->key = std::get<std::int64_t>(request);
            check(keyboard_->send_commands(), *keyboard_);
        }
    }

private:
    // send_commands gives one of three outcomes. Nothing means the request itself failed. False
    // means no answer came, and true means answered; only true returns normally.
    void check(std::optional<bool> answered, Socket_Server& channel)
    {
        const std::string where = address_ + " port " + std::to_string(channel.port);
        if (!answered)
            throw RemoteFailure("the request to " + where + " failed");
        if (!*answered) {
            // The socket waits for a reply that may never come; a fresh one can send again.
            channel.reset_socket();
            throw RemoteFailure("no answer from " + where +
                                " within 3 s: the desktop is not reachable, Vantaloo does not run there, or its user has "
                                "not allowed this computer yet");
        }
    }

    std::string address_;
    std::optional<Socket_Mouse> mouse_;
    std::optional<Socket_Keyboard> keyboard_;
};

// Writes the message to standard error with the program's prefix and returns the status for main
// to pass on.
int fail(const std::string& text, int status = EXIT_FAILED)
{
    std::cerr << "vantaloo-remote: " << text << std::endl;
    return status;
}

// Uses the stream's default formatting, so 5 prints as "5" and 0.5 as "0.5".
std::string seconds_text(double seconds)
{
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// A fractional wait such as 0.25 s is converted to steady_clock's own tick before it is added.
std::chrono::steady_clock::time_point deadline_after(double seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

int discover(double wait_seconds)
{
    AnnouncementListener listener;
    const auto deadline = deadline_after(wait_seconds);
    bool heard = false;
    // Listens until next_desktop returns nothing at the deadline, printing each address it hears
    // on its own line.
    while (const auto address = listener.next_desktop(deadline)) {
        std::cout << *address << std::endl;
        heard = true;
    }
    // Hearing no desktop counts as a failure, so the status is 1.
    if (!heard)
        return fail("no desktop announced itself within " + seconds_text(wait_seconds) + " s");
    return EXIT_SUCCESS;
}

// The address to drive: the one given, resolved, or the first desktop heard.
std::string desktop_address(const Options& options)
{
    if (options.host) {
        try {
            // A UdpError from resolving the name becomes a RemoteFailure that quotes the name as
            // the user gave it.
            return ipv4_address_of(*options.host);
        } catch (const UdpError& error) {
            throw RemoteFailure("unknown host \"" + *options.host + "\": " + error.what());
        }
    }
    AnnouncementListener listener;
    if (const auto address = listener.next_desktop(deadline_after(options.wait_seconds)))
        return *address;
    throw RemoteFailure("no desktop announced itself within " + seconds_text(options.wait_seconds) +
                        " s; name one with --host");
}

void send_all(Desktop& desktop, const std::vector<RemoteRequest>& requests)
{
    for (const RemoteRequest& request : requests)
        desktop.send(request);
}

// Runs a script: each line a command, # comments. Every line is read before the
// first is sent, and the first failure ends it.
int run_script(std::istream& script, const Options& options)
{
    std::vector<std::pair<int, std::vector<RemoteRequest>>> lines;
    std::string line;
    // Blank and comment lines still count, so the numbers in messages match the file's own lines.
    for (int number = 1; std::getline(script, line); ++number) {
        const std::string_view command = strip(line);
        if (command.empty() || command.front() == '#')
            continue;
        try {
            lines.emplace_back(number, parse_command(command, options.sensitivity));
        } catch (const CommandError& error) {
            // A line that cannot be parsed ends the script before any desktop is looked for or any
            // request is sent.
            return fail("line " + std::to_string(number) + ": " + error.what(), EXIT_USAGE);
        }
    }
    // The desktop is found only after every line has parsed, and one Desktop keeps its channels
    // across all the lines.
    Desktop desktop(desktop_address(options));
    for (const auto& [number, requests] : lines) {
        try {
            send_all(desktop, requests);
        } catch (const RemoteFailure& error) {
            // Requests from earlier lines have already been sent when a later line fails.
            return fail("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return EXIT_SUCCESS;
}

int run_script_file(const std::string& name, const Options& options)
{
    // "-" reads the script from standard input; any other name is a file. A file that cannot be
    // opened gives status 2.
    if (name == "-")
        return run_script(std::cin, options);
    std::ifstream file(name);
    if (!file)
        return fail("cannot read the script \"" + name + "\"", EXIT_USAGE);
    return run_script(file, options);
}

// The value after the option at `at`; both leave `words`.
std::string take_option_value(std::vector<std::string>& words, size_t at)
{
    // An option written last, with no value after it, is a usage error.
    if (at + 1 >= words.size())
        throw CommandError(words[at] + " needs a value");
    std::string value = words[at + 1];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(at), words.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    return value;
}

void read_option(std::vector<std::string>& words, Options& options)
{
    const std::string name = words.front();
    const std::string value = take_option_value(words, 0);
    if (name == "--host") {
        options.host = value;
    } else if (name == "--wait") {
        try {
            size_t used = 0;
            // stod throws invalid_argument or out_of_range, and both derive from logic_error. used
            // must cover the whole text, so "1.5s" is refused. The test !(x >= 0) refuses negative
            // values and NaN alike.
            options.wait_seconds = std::stod(value, &used);
            if (used != value.size() || !(options.wait_seconds >= 0))
                throw std::invalid_argument(value);
        } catch (const std::logic_error&) {
            throw CommandError("--wait needs a number of seconds, not \"" + value + "\"");
        }
    } else if (name == "--sensitivity") {
        // The sensitivity must be a whole number from 1 to 5; it sets the divisor in wheel_dy.
        options.sensitivity = static_cast<int>(whole_number(value, 1, 5, "--sensitivity"));
    } else {
        throw CommandError("unknown option " + name);
    }
}

}  // namespace

int run_remote(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    Options options;
    try {
        if (words.empty())
            throw CommandError("no command given");
        // Help is recognised only as the first word.
        if (words.front() == "--help" || words.front() == "-h") {
            std::cout << USAGE;
            return EXIT_SUCCESS;
        }
        // Options come before the command. For a command other than discover, a word such as
        // --host after the command becomes one of its arguments.
        while (!words.empty() && words.front().rfind("--", 0) == 0)
            read_option(words, options);
        if (words.empty())
            throw CommandError("no command given");
        const std::string command = words.front();
        words.erase(words.begin());
        if (command == "discover") {
            // discover is the only command that also takes options after it.
            while (!words.empty())
                read_option(words, options);
            return discover(options.wait_seconds);
        }
        if (command == "script") {
            if (words.size() != 1)
                throw CommandError("usage: script FILE|-");
            return run_script_file(words.front(), options);
        }
        // The remaining words are joined with single spaces and parsed like a script line. That is
        // why several spaces inside one quoted `type` argument are kept.
        std::string line = command;
        for (const std::string& word : words)
            line += " " + word;
        // The command is parsed before the desktop is looked for, so a bad command never waits for
        // the --wait period.
        const std::vector<RemoteRequest> requests = parse_command(line, options.sensitivity);
        Desktop desktop(desktop_address(options));
        send_all(desktop, requests);
        return EXIT_SUCCESS;
    } catch (const CommandError& error) {
        // A CommandError means the command cannot be sent as written, so the status is 2.
        return fail(std::string(error.what()) + " (vantaloo-remote --help tells the commands)", EXIT_USAGE);
    } catch (const std::exception& error) {
        // Any other std::exception, such as a failed or unanswered request, gives status 1.
        return fail(error.what());
    }
}
