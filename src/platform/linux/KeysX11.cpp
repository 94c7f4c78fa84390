#include "KeysX11.h"

#include "KeyNames.h"

#define XK_MISCELLANY
#define XK_CURRENCY
#include <X11/XF86keysym.h>
#include <X11/keysymdef.h>

#include <cstdio>
#include <map>

namespace {

std::map<std::string, KeySym> make_vocabulary()
{
    std::map<std::string, KeySym> words = {
        {"backspace", XK_BackSpace},   {"tab", XK_Tab},
        {"enter", XK_Return},          {"shift", XK_Shift_L},
        {"ctrl", XK_Control_L},        {"alt", XK_Alt_L},
        {"pause", XK_Pause},           {"capslock", XK_Caps_Lock},
        {"escape", XK_Escape},         {"pageup", XK_Prior},
        {"pagedown", XK_Next},         {"end", XK_End},
        {"home", XK_Home},             {"left", XK_Left},
        {"up", XK_Up},                 {"right", XK_Right},
        {"down", XK_Down},             {"insert", XK_Insert},
        {"del", XK_Delete},            {"winleft", XK_Super_L},
        {"winright", XK_Super_R},      {"select", XK_Select},
        {"multiply", XK_KP_Multiply},  {"add", XK_KP_Add},
        {"subtract", XK_KP_Subtract},  {"decimal", XK_KP_Decimal},
        {"divide", XK_KP_Divide},      {"numlock", XK_Num_Lock},
        {"scrolllock", XK_Scroll_Lock},
        {"volumemute", XF86XK_AudioMute},
        {"volumedown", XF86XK_AudioLowerVolume},
        {"volumeup", XF86XK_AudioRaiseVolume},
        {"nexttrack", XF86XK_AudioNext},
        {"prevtrack", XF86XK_AudioPrev},
        {"playpause", XF86XK_AudioPlay},
    };
    for (int digit = 0; digit <= 9; ++digit)
        words["num" + std::to_string(digit)] = XK_KP_0 + digit;
    for (int number = 1; number <= 12; ++number)
        words["f" + std::to_string(number)] = XK_F1 + number - 1;
    return words;
}

const std::map<std::string, KeySym>& vocabulary()
{
    static const std::map<std::string, KeySym> words = make_vocabulary();
    return words;
}

// The character that a keysym types, or 0. Besides Latin-1 and the Unicode keysyms
// this knows the legacy currency keysyms 0x20a0 to 0x20ac (EuroSign among them),
// which equal their code points; a character that a layout types only under another
// legacy keysym is typed on a spare key instead, which gives the same text.
char32_t character_of_keysym(KeySym keysym)
{
    if ((keysym >= 0x20 && keysym < 0x7f) || (keysym >= 0xa0 && keysym <= 0xff))
        return static_cast<char32_t>(keysym);
    if (keysym >= 0x01000020 && keysym <= 0x0110ffff)
        return static_cast<char32_t>(keysym & 0x00ffffff);
    if (keysym >= 0x20a0 && keysym <= XK_EuroSign)
        return static_cast<char32_t>(keysym);
    return 0;
}

}  // namespace

KeySym keysym_of_key_name(const std::string& name)
{
    return look_up_key_name(name, vocabulary(), [](char32_t character) -> KeySym {
        // Latin-1 keysyms are the code points themselves; every other character has
        // the Unicode keysym, which X clients understand whatever the layout.
        if (character < 0x100)
            return character;
        return 0x01000000 | character;
    });
}

bool keysym_types(KeySym found, KeySym wanted)
{
    if (found == wanted)
        return true;
    const char32_t character = character_of_keysym(found);
    return character != 0 && character == character_of_keysym(wanted);
}
