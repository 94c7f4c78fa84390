// Arbitrary settings-file content through the readers: the line splitter of the
// bindings file, the reading rule of the sensitivity file and the text shown for a
// stored path.
#include "Settings.h"
#include "SettingsFilesPlatform.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Joining the lines back gives the text with every line end made "\n".
    std::string joined;
    for (const auto& line : split_lines_keeping_ends(text))
        joined += line;
    std::string expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            expected += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            expected += text[i];
        }
    }
    if (joined != expected)
        std::abort();

    // What is shown is text already: showing it again changes nothing.
    const std::string shown = displayable_text(text);
    if (displayable_text(shown) != shown)
        std::abort();

    try {
        const int sensitivity = parse_sensitivity(text);
        if (sensitivity < MIN_SENSITIVITY || sensitivity > MAX_SENSITIVITY)
            std::abort();
    } catch (const SettingsError&) {
    }
    return 0;
}
