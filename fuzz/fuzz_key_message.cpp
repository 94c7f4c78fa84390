// Arbitrary bytes on the keyboard channel: parsed and classified by the keyboard
// receiver against a recording facility. Failures must be clean errors.
#include "Client.h"

#include "support/InputRecording.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Custom codes read the bindings file of the working directory: give them an
    // empty folder, so they fail cleanly and start nothing.
    char folder[] = "/tmp/vantaloo-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        std::abort();
    set_action_pause(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputRecording input;
    static Client_Keyboard receiver("", input, 0);

    const std::string message(reinterpret_cast<const char*>(data), size);
    try {
        receiver.handle_key_code(parse_key_message(message));
    } catch (const std::exception&) {
        // Every refusal is an exception with a text; anything else would escape.
    }
    if (receiver.pressed_keys.size() > 1000)
        receiver.pressed_keys.clear();
    input.clear();
    return 0;
}
