#include "KeyboardX11.h"

#include "KeysX11.h"

#include <X11/extensions/XTest.h>

KeyboardX11::KeyboardX11(DisplayX11& display) : display_(display), keymap_(display) {}

void KeyboardX11::hold(KeyCode code, bool press_even_if_down)
{
    if (holds_[code]++ == 0 || press_even_if_down)
        XTestFakeKeyEvent(display_.get(), code, True, CurrentTime);
}

void KeyboardX11::let_go(KeyCode code)
{
    if (--holds_[code] > 0)
        return;
    holds_.erase(code);
    XTestFakeKeyEvent(display_.get(), code, False, CurrentTime);
}

void KeyboardX11::press(const std::string& name)
{
    const KeySym keysym = keysym_of_key_name(name);
    const auto held = held_keys_.find(name);
    if (held != held_keys_.end()) {
        XTestFakeKeyEvent(display_.get(), held->second.key, True, CurrentTime);
        return;
    }
    HeldKey key;
    if (std::optional<KeyStroke> stroke = keymap_.find(keysym))
        key = HeldKey{stroke->key, stroke->modifiers, false};
    else
        key = HeldKey{keymap_.lend_spare(keysym, name), {}, true};
    for (const KeyCode modifier : key.modifiers)
        hold(modifier, false);
    // A key that another name holds too (the "a" key, held for "a", when "A" comes)
    // is pressed anew all the same, for it is meant to type now.
    hold(key.key, true);
    held_keys_.emplace(name, key);
}

void KeyboardX11::release_all()
{
    while (!held_keys_.empty())
        release(held_keys_.begin()->first);
    keymap_.take_back_all();
}

std::optional<KeyCode> KeyboardX11::release(const std::string& name)
{
    keysym_of_key_name(name);  // a name that is no key is an error even when nothing is held
    const auto held = held_keys_.find(name);
    if (held == held_keys_.end())
        return std::nullopt;
    const HeldKey key = held->second;
    held_keys_.erase(held);
    let_go(key.key);
    for (auto modifier = key.modifiers.rbegin(); modifier != key.modifiers.rend(); ++modifier)
        let_go(*modifier);
    if (key.lent)
        return key.key;
    return std::nullopt;
}
