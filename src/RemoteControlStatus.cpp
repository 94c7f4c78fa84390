#include "RemoteControlStatus.h"

#include <algorithm>

RemoteControlStatusToMain::RemoteControlStatusToMain(PipeHandle write_end) : writer_(write_end) {}

void RemoteControlStatusToMain::report(const std::string& off_reason)
{
    // The reason may quote the desktop's own error text: it goes as one line.
    std::string line = off_reason;
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    writer_.send(line + "\n");
}
