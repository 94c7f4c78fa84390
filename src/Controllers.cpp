#include "Controllers.h"

#include "Log.h"
#include "Settings.h"
#include "SettingsFilesPlatform.h"
#include "Text.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr std::string_view EVERY_ADDRESS = "*";
constexpr std::string_view ALLOW = "allow";
constexpr std::string_view REFUSE = "refuse";

bool is_address_number(std::string_view part)
{
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
        return false;
    int value = 0;
    for (const char c : part) {
        if (!is_digit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// The two words of a line, split at the white space between them; false when the
// line does not hold exactly two.
bool two_words(std::string_view line, std::string_view& first, std::string_view& second)
{
    line = strip(line);
    std::size_t gap = 0;
    while (gap < line.size() && !is_space(line[gap]))
        ++gap;
    first = line.substr(0, gap);
    second = strip(line.substr(gap));
    for (const char c : second)
        if (is_space(c))
            return false;
    return !first.empty() && !second.empty();
}

[[noreturn]] void throw_unreadable_line(std::size_t number, std::string_view line)
{
    constexpr std::size_t shown = 60;
    throw SettingsError(std::string(CONTROLLERS_FILE) + " line " + std::to_string(number) +
                        " is not \"ADDRESS allow\", \"ADDRESS refuse\" or \"* allow\": \"" +
                        displayable_text(line.substr(0, shown)) + "\"");
}

}  // namespace

Standing ControllerDecisions::standing(const std::string& address) const
{
    const auto found = allowed.find(address);
    if (found != allowed.end())
        return found->second ? Standing::allowed : Standing::refused;
    return allow_everyone ? Standing::allowed : Standing::unknown;
}

ControllerDecisions first_start_decisions()
{
    ControllerDecisions decisions;
    decisions.allowed[OWN_MACHINE_ADDRESS] = true;
    return decisions;
}

bool is_controller_address(std::string_view text)
{
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        if (!is_address_number(text.substr(0, dot)))
            return false;
        text.remove_prefix(part < 3 ? dot + 1 : text.size());
    }
    return true;
}

std::string controllers_text(const ControllerDecisions& decisions)
{
    std::string text;
    if (decisions.allow_everyone)
        text += std::string(EVERY_ADDRESS) + " " + std::string(ALLOW) + std::string(PLATFORM_LINE_END);
    for (const auto& [address, allowed] : decisions.allowed)
        text += address + " " + std::string(allowed ? ALLOW : REFUSE) + std::string(PLATFORM_LINE_END);
    return text;
}

ControllerDecisions parse_controllers(std::string_view text)
{
    ControllerDecisions decisions;
    std::size_t number = 0;
    for (const std::string& element : split_lines_keeping_ends(text)) {
        ++number;
        const std::string_view line = strip(element);
        if (line.empty())
            continue;
        std::string_view address, decision;
        if (!two_words(line, address, decision))
            throw_unreadable_line(number, line);
        if (address == EVERY_ADDRESS && decision == ALLOW)
            decisions.allow_everyone = true;
        else if (is_controller_address(address) && (decision == ALLOW || decision == REFUSE))
            decisions.allowed[std::string(address)] = decision == ALLOW;
        else
            throw_unreadable_line(number, line);
    }
    return decisions;
}

ControllerDecisions load_controllers()
{
    std::error_code error;
    if (!std::filesystem::exists(CONTROLLERS_FILE, error) && !error) {
        const ControllerDecisions first = first_start_decisions();
        try {
            store_controllers(first);
        } catch (const SettingsError& failure) {
            error_line(std::string(failure.what()) + "; the machine's own controllers are allowed all the same");
        }
        return first;
    }
    try {
        return parse_controllers(read_whole_file(CONTROLLERS_FILE));
    } catch (const SettingsError& failure) {
        // Never "everybody": a file we cannot read leaves every controller to be asked about.
        error_line(std::string(failure.what()) + "; no controller is allowed until you decide");
        return {};
    }
}

void store_controllers(const ControllerDecisions& decisions)
{
    SettingsFileWriter writer(CONTROLLERS_FILE);
    writer.commit(controllers_text(decisions));
}
