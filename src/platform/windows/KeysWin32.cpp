#include "KeysWin32.h"

#include "KeyNames.h"

#include <map>

namespace {

VirtualKey plain(WORD code) { return {code, false}; }
VirtualKey extended(WORD code) { return {code, true}; }

std::map<std::string, VirtualKey> make_vocabulary()
{
    std::map<std::string, VirtualKey> words = {
        {"backspace", plain(VK_BACK)},        {"tab", plain(VK_TAB)},
        {"enter", plain(VK_RETURN)},          {"shift", plain(VK_LSHIFT)},
        {"ctrl", plain(VK_LCONTROL)},         {"alt", plain(VK_LMENU)},
        {"pause", plain(VK_PAUSE)},           {"capslock", plain(VK_CAPITAL)},
        {"escape", plain(VK_ESCAPE)},         {"pageup", extended(VK_PRIOR)},
        {"pagedown", extended(VK_NEXT)},      {"end", extended(VK_END)},
        {"home", extended(VK_HOME)},          {"left", extended(VK_LEFT)},
        {"up", extended(VK_UP)},              {"right", extended(VK_RIGHT)},
        {"down", extended(VK_DOWN)},          {"insert", extended(VK_INSERT)},
        {"del", extended(VK_DELETE)},         {"winleft", extended(VK_LWIN)},
        {"winright", extended(VK_RWIN)},      {"select", plain(VK_SELECT)},
        {"multiply", plain(VK_MULTIPLY)},     {"add", plain(VK_ADD)},
        {"subtract", plain(VK_SUBTRACT)},     {"decimal", plain(VK_DECIMAL)},
        {"divide", extended(VK_DIVIDE)},      {"numlock", extended(VK_NUMLOCK)},
        {"scrolllock", plain(VK_SCROLL)},
        {"volumemute", extended(VK_VOLUME_MUTE)},
        {"volumedown", extended(VK_VOLUME_DOWN)},
        {"volumeup", extended(VK_VOLUME_UP)},
        {"nexttrack", extended(VK_MEDIA_NEXT_TRACK)},
        {"prevtrack", extended(VK_MEDIA_PREV_TRACK)},
        {"playpause", extended(VK_MEDIA_PLAY_PAUSE)},
    };
    for (int digit = 0; digit <= 9; ++digit)
        words["num" + std::to_string(digit)] = plain(static_cast<WORD>(VK_NUMPAD0 + digit));
    for (int number = 1; number <= 12; ++number)
        words["f" + std::to_string(number)] = plain(static_cast<WORD>(VK_F1 + number - 1));
    return words;
}

const std::map<std::string, VirtualKey>& vocabulary()
{
    static const std::map<std::string, VirtualKey> words = make_vocabulary();
    return words;
}

}  // namespace

NamedKey key_of_name(const std::string& name)
{
    return look_up_key_name(name, vocabulary(), [](char32_t character) -> NamedKey { return character; });
}
