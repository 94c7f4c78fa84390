#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The key-name table: Windows virtual-key codes (and the extra code 304) mapped to the
// key names of the input facility. The keyboard receiver looks up its media codes here.

// 105 rows, built once when the program is loaded and never changed.
extern const std::map<std::int64_t, std::string> keycodes_dict;

// The key name of `code`, or nothing when the table has no row for it.
std::optional<std::string> get_key(std::int64_t code);
