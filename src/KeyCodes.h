#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The key-name table: Windows virtual-key codes (and the extra code 304) mapped to the
// key names of the input facility. The keyboard receiver looks up its media codes here.

// 105 rows, built once when the program is loaded and never changed.
extern const std::map<std::int64_t, std::string> keycodes_dict;

// The key name of `code`, or nothing when the table has no row for it.
std::optional<std::string> get_key(std::int64_t code);

// The codes of the keyboard channel that are no character. The controller sends 601
// for the right arrow and 600 for delete, so that 39 and 46 stay free for the
// characters "'" and ".".
// The media codes, looked up in the key-name table.
extern const std::vector<std::int64_t> MEDIA_KEYS;
// The special table: codes with key names of their own, in the controller's order.
extern const std::vector<std::pair<std::int64_t, std::string>> SPECIAL_KEYS;
// The custom codes, slot A first: each starts the program bound to its slot.
extern const std::vector<std::int64_t> CUSTOM_KEYS;
