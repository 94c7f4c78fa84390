#include "Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex output_mutex;

void write_whole_line(std::FILE* stream, std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // The mutex keeps a long line (larger than the stream's buffer, which the C
    // library may write in pieces) from interleaving with another thread's line.
    std::lock_guard<std::mutex> lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    // A stream nobody reads any more (its reader ended) loses the line, quietly: the
    // log is no reason to stop serving. The error is cleared so each line tries anew.
    if (std::fflush(stream) != 0)
        std::clearerr(stream);
}

}  // namespace

void log_line(std::string_view text) { write_whole_line(stdout, text); }

void error_line(std::string_view text) { write_whole_line(stderr, text); }
