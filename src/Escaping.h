#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes from outside (a controller's request, a key name made from its code) shown in
// log lines and error texts. Shown raw, a newline would forge a second log line, an
// escape sequence would drive the terminal and a NUL would cut the line short.

// The bytes as printable text: backslash and double quote as \\ and \", newline,
// carriage return and tab as \n, \r and \t, every other control byte (C0, DEL) and
// every byte that is not part of a valid UTF-8 character as \xNN. Valid UTF-8
// characters pass through, except the C1 controls and the line and paragraph
// separators, whose bytes are shown as \xNN too.
std::string escaped(std::string_view bytes);

// The bytes escaped and in double quotes; beyond `most_shown` bytes they are cut
// short (at a character's start) and "..." marks the cut.
std::string quoted_bytes(std::string_view bytes, std::size_t most_shown = std::string_view::npos);
