#pragma once

#include <string_view>

// The program's diagnostic lines. Each line goes out whole, in one write, and is
// flushed at once: lines of different threads never tear, and a reader on a pipe
// sees every line as soon as it is written. A line that cannot be written is lost
// without a word.

// A log line on standard output.
void log_line(std::string_view text);

// A line on standard error, for failures inside GUI handlers and settings loading.
void error_line(std::string_view text);
