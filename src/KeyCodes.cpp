/*
 * Builds the key-name table once, at load time, from a fixed list plus generated runs of digits,
 * keypad digits, letters and function keys, and holds the code lists of the keyboard channel. The
 * 47 listed rows and the 58 generated ones make the 105 rows.
 */
#include "KeyCodes.h"

namespace {

std::map<std::int64_t, std::string> build_keycodes_dict()
{
    std::map<std::int64_t, std::string> table = {
        {8, "backspace"},   {9, "tab"},         {13, "enter"},      {16, "shift"},
        {17, "ctrl"},       {18, "alt"},        {19, "pause"},      {20, "capslock"},
        {27, "escape"},     {33, "pageup"},     {34, "pagedown"},   {35, "end"},
        {36, "home"},       {37, "left"},       {38, "up"},         {39, "right"},
        {40, "down"},       {45, "insert"},     {46, "del"},        {91, "winleft"},
        {92, "winright"},   {93, "select"},     {106, "multiply"},  {107, "add"},
        {109, "subtract"},  {110, "decimal"},   {111, "divide"},    {144, "numlock"},
        {145, "scrolllock"}, {173, "volumemute"}, {174, "volumedown"}, {175, "volumeup"},
        {176, "nexttrack"}, {177, "prevtrack"}, {179, "playpause"}, {186, ";"},
        {187, "="},         {188, ","},         {189, "-"},         {190, "."},
        {191, "/"},         {192, "`"},
        // The bracket keys give parentheses, which is what the controller expects.
        {219, "("},         {220, "\\"},        {221, ")"},         {222, "'"},
        // The controller's own code for a second shift key.
        {304, "shift"},
    };
    // Digits take codes 48 to 57 and keypad digits 96 to 105 as "num0" to "num9"; e.g. 101 gives
    // "num5". None of these codes is in the list above, so emplace adds every one.
    for (int digit = 0; digit <= 9; ++digit) {
        table.emplace(48 + digit, std::to_string(digit));
        table.emplace(96 + digit, "num" + std::to_string(digit));
    }
    // Letters take 65 to 90 in lower case: 65 gives "a", 90 gives "z".
    for (int letter = 0; letter < 26; ++letter)
        table.emplace(65 + letter, std::string(1, static_cast<char>('a' + letter)));
    // F1 to F12 take 112 to 123, just past "divide" at 111.
    for (int function_key = 1; function_key <= 12; ++function_key)
        table.emplace(111 + function_key, "f" + std::to_string(function_key));
    return table;
}

}  // namespace

const std::map<std::int64_t, std::string> keycodes_dict = build_keycodes_dict();

// A code without a row, such as 600 or 601 from SPECIAL_KEYS, gives nothing rather than a default
// name.
std::optional<std::string> get_key(std::int64_t code)
{
    const auto row = keycodes_dict.find(code);
    if (row == keycodes_dict.end())
        return std::nullopt;
    return row->second;
}

// Each of these six codes has a row in keycodes_dict.
const std::vector<std::int64_t> MEDIA_KEYS = {175, 174, 173, 176, 177, 179};

// The names are carried here with their codes, so these need no lookup; 600 and 601 have no row in
// keycodes_dict.
const std::vector<std::pair<std::int64_t, std::string>> SPECIAL_KEYS = {
    {8, "backspace"}, {9, "tab"},   {13, "enter"},    {16, "shift"}, {17, "ctrl"},    {18, "alt"},
    {20, "capslock"}, {27, "escape"}, {37, "left"},   {38, "up"},    {601, "right"},  {40, "down"},
    {304, "shift"},   {91, "winleft"}, {600, "del"},  {222, "'"}};

const std::vector<std::int64_t> CUSTOM_KEYS = {131, 130, 129, 128, 127, 126};
