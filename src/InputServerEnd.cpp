#include "InputServerEnd.h"

#include "Log.h"

#include <cstdlib>

void end_input_server(Input& input)
{
    try {
        input.release_all();
    } catch (const std::exception& error) {
        log_line(error.what());
    }
    std::_Exit(0);
}
