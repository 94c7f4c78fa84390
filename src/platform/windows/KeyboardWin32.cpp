#include "KeyboardWin32.h"

#include <algorithm>
#include <utility>

namespace {

INPUT key_event(VirtualKey key, bool down)
{
    INPUT event{};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = key.code;
    // The scan code too: some programs read it rather than the virtual key.
    event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.code, MAPVK_VK_TO_VSC));
    event.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
    return event;
}

void add_unit_events(const std::u16string& units, bool down, std::vector<INPUT>& events)
{
    for (const char16_t unit : units) {
        INPUT event{};
        event.type = INPUT_KEYBOARD;
        event.ki.wScan = unit;
        event.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
        events.push_back(event);
    }
}

std::u16string utf16_of(char32_t code_point)
{
    if (code_point < 0x10000)
        return std::u16string(1, static_cast<char16_t>(code_point));
    const char32_t offset = code_point - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

// The layout of the window the keys go to: each thread has a layout of its own.
HKL foreground_layout()
{
    const HWND foreground = GetForegroundWindow();
    return GetKeyboardLayout(foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0);
}

const VirtualKey SHIFT{VK_LSHIFT, false};
const VirtualKey CONTROL{VK_LCONTROL, false};
const VirtualKey ALT{VK_LMENU, false};

// The virtual key and modifiers that type `code_point` in `layout`, or nothing.
std::optional<std::pair<VirtualKey, std::vector<VirtualKey>>> layout_stroke(char32_t code_point, HKL layout)
{
    if (code_point >= 0x10000)
        return std::nullopt;
    const SHORT found = VkKeyScanExW(static_cast<WCHAR>(code_point), layout);
    if (found == -1)
        return std::nullopt;
    const VirtualKey key{static_cast<WORD>(LOBYTE(found)), false};
    // The high byte: 1 Shift, 2 Ctrl, 4 Alt; Ctrl+Alt is AltGr. Only the levels that a
    // layout types characters on are used; others (Kana, Ctrl alone) go as Unicode.
    switch (HIBYTE(found)) {
    case 0: return std::make_pair(key, std::vector<VirtualKey>{});
    case 1: return std::make_pair(key, std::vector<VirtualKey>{SHIFT});
    case 6: return std::make_pair(key, std::vector<VirtualKey>{CONTROL, ALT});
    case 7: return std::make_pair(key, std::vector<VirtualKey>{SHIFT, CONTROL, ALT});
    default: return std::nullopt;
    }
}

// With Caps Lock on, a letter's key types the other case than VkKeyScanExW says;
// which keys Caps Lock affects is the layout's own, so such letters go as Unicode.
bool caps_lock_changes(char32_t code_point)
{
    if ((GetKeyState(VK_CAPITAL) & 1) == 0 || code_point >= 0x10000)
        return false;
    return IsCharAlphaW(static_cast<WCHAR>(code_point)) &&
           (IsCharUpperW(static_cast<WCHAR>(code_point)) || IsCharLowerW(static_cast<WCHAR>(code_point)));
}

}  // namespace

KeyboardWin32::KeyboardWin32(Send send) : send_(std::move(send)) {}

KeyboardWin32::HeldKey KeyboardWin32::stroke_of(const NamedKey& named) const
{
    if (const auto* key = std::get_if<VirtualKey>(&named))
        return HeldKey{*key, {}, {}};
    const char32_t character = std::get<char32_t>(named);
    if (!caps_lock_changes(character)) {
        if (const auto stroke = layout_stroke(character, foreground_layout()))
            return HeldKey{stroke->first, stroke->second, {}};
    }
    return HeldKey{std::nullopt, {}, utf16_of(character)};
}

void KeyboardWin32::press(const std::string& name)
{
    const NamedKey named = key_of_name(name);
    std::vector<INPUT> events;
    const auto held = held_keys_.find(name);
    if (held != held_keys_.end()) {
        if (held->second.key)
            events.push_back(key_event(*held->second.key, true));
        add_unit_events(held->second.units, true, events);
        send_(events);
        return;
    }
    const HeldKey key = stroke_of(named);
    std::map<VirtualKey, int> holds = holds_;
    for (const VirtualKey modifier : key.modifiers) {
        if (holds[modifier]++ == 0)
            events.push_back(key_event(modifier, true));
    }
    // A key that another name holds too (the "a" key, held for "a", when "A" comes) is
    // pressed anew all the same, for it is meant to type now.
    if (key.key) {
        ++holds[*key.key];
        events.push_back(key_event(*key.key, true));
    }
    add_unit_events(key.units, true, events);
    send_(events);
    holds_ = std::move(holds);
    held_keys_.emplace(name, key);
}

std::vector<INPUT> KeyboardWin32::release_events(const HeldKey& key, std::map<VirtualKey, int>& holds) const
{
    std::vector<INPUT> events;
    const auto let_go = [&](VirtualKey held) {
        if (--holds[held] > 0)
            return;
        holds.erase(held);
        events.push_back(key_event(held, false));
    };
    if (key.key)
        let_go(*key.key);
    add_unit_events(key.units, false, events);
    for (auto modifier = key.modifiers.rbegin(); modifier != key.modifiers.rend(); ++modifier)
        let_go(*modifier);
    return events;
}

void KeyboardWin32::release(const std::string& name)
{
    key_of_name(name);  // a name that is no key is an error even when nothing is held
    const auto held = held_keys_.find(name);
    if (held == held_keys_.end())
        return;
    std::map<VirtualKey, int> holds = holds_;
    send_(release_events(held->second, holds));
    holds_ = std::move(holds);
    held_keys_.erase(held);
}

std::vector<INPUT> KeyboardWin32::release_all()
{
    std::vector<INPUT> events;
    for (const auto& [name, key] : held_keys_) {
        const std::vector<INPUT> released = release_events(key, holds_);
        events.insert(events.end(), released.begin(), released.end());
    }
    held_keys_.clear();
    holds_.clear();
    return events;
}
