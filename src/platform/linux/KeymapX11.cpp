#include "KeymapX11.h"

#include "Escaping.h"
#include "Input.h"
#include "KeysX11.h"

#include <X11/keysym.h>

#include <algorithm>

KeymapX11::KeymapX11(DisplayX11& display) : display_(display)
{
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display.get(), &opcode, &xkb_event_type_, &error_base, &major, &minor))
        throw InputError("the X display \"" + display.name() + "\" has no keyboard extension (XKB)");
    // Xlib hears of layout changes only when it asks for these itself.
    const unsigned events = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display.get(), XkbUseCoreKbd, events, events);
}

void KeymapX11::read_layout_if_stale()
{
    if (!stale_)
        return;
    layout_.reset(XkbGetMap(display_.get(), XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask,
                            XkbUseCoreKbd));
    display_.check_connected();
    if (!layout_)
        throw InputError("could not read the keyboard layout of the X display \"" + display_.name() + "\"");
    shift_ = modifier_key(XK_Shift_L);
    level3_shift_ = modifier_key(XK_ISO_Level3_Shift);
    // Codes that are lent out carry a keysym just now, but stay spare codes.
    spares_.clear();
    for (int code = layout_->min_key_code; code <= layout_->max_key_code; ++code) {
        if (XkbKeyNumSyms(layout_.get(), code) == 0 || lent_.count(static_cast<KeyCode>(code)))
            spares_.push_back(static_cast<KeyCode>(code));
    }
    stale_ = false;
}

// The key whose first keysym is `keysym` and that sets a modifier of the core state.
std::optional<KeymapX11::ModifierKey> KeymapX11::modifier_key(KeySym keysym) const
{
    XkbDescPtr layout = layout_.get();
    for (int code = layout->min_key_code; code <= layout->max_key_code; ++code) {
        if (XkbKeyNumGroups(layout, code) > 0 && XkbKeySymEntry(layout, code, 0, 0) == keysym &&
            layout->map->modmap[code] != 0)
            return ModifierKey{static_cast<KeyCode>(code), layout->map->modmap[code]};
    }
    return std::nullopt;
}

bool KeymapX11::is_spare(KeyCode code) const
{
    return std::find(spares_.begin(), spares_.end(), code) != spares_.end();
}

std::optional<KeyStroke> KeymapX11::find(KeySym keysym)
{
    read_layout_if_stale();
    XkbStateRec state;
    if (XkbGetState(display_.get(), XkbUseCoreKbd, &state) != Success) {
        display_.check_connected();
        throw InputError("could not read the keyboard state of the X display \"" + display_.name() + "\"");
    }

    struct Modifiers {
        unsigned mask;
        std::vector<KeyCode> keys;
    };
    std::vector<Modifiers> choices = {{0, {}}};
    if (shift_)
        choices.push_back({shift_->mask, {shift_->key}});
    if (level3_shift_) {
        choices.push_back({level3_shift_->mask, {level3_shift_->key}});
        if (shift_)
            choices.push_back({shift_->mask | level3_shift_->mask, {shift_->key, level3_shift_->key}});
    }

    XkbDescPtr layout = layout_.get();
    for (const Modifiers& modifiers : choices) {
        const unsigned core_state = XkbBuildCoreState(state.locked_mods | modifiers.mask, state.group);
        for (int code = layout->min_key_code; code <= layout->max_key_code; ++code) {
            if (lent_.count(static_cast<KeyCode>(code)))
                continue;
            unsigned consumed = 0;
            KeySym typed = NoSymbol;
            if (XkbTranslateKeyCode(layout, static_cast<KeyCode>(code), core_state, &consumed, &typed) &&
                keysym_types(typed, keysym))
                return KeyStroke{static_cast<KeyCode>(code), modifiers.keys};
        }
    }
    return std::nullopt;
}

KeyCode KeymapX11::lend_spare(KeySym keysym, const std::string& key_name)
{
    read_layout_if_stale();
    for (size_t tried = 0; tried < spares_.size(); ++tried) {
        const KeyCode code = spares_[next_spare_++ % spares_.size()];
        if (lent_.count(code))
            continue;
        // The keysym on both levels: a held Shift must not change what the key types.
        KeySym keysyms[2] = {keysym, keysym};
        XChangeKeyboardMapping(display_.get(), code, 2, keysyms, 1);
        lent_.insert(code);
        return code;
    }
    if (spares_.empty())
        throw InputError("the keyboard layout has no spare key code to type " + quoted_bytes(key_name));
    throw InputError("no spare key code is left to type " + quoted_bytes(key_name) + ": all " +
                     std::to_string(spares_.size()) + " are held down");
}

void KeymapX11::take_back(KeyCode code)
{
    KeySym no_keysyms[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_.get(), code, 2, no_keysyms, 1);
    lent_.erase(code);
}

void KeymapX11::take_back_all()
{
    while (!lent_.empty())
        take_back(*lent_.begin());
}

void KeymapX11::note_keys_changed(int first, int count)
{
    for (int code = first; code < first + count && !stale_; ++code)
        stale_ = !is_spare(static_cast<KeyCode>(code));
}

void KeymapX11::note_event(const XEvent& event)
{
    if (event.type == MappingNotify) {
        if (event.xmapping.request == MappingKeyboard)
            note_keys_changed(event.xmapping.first_keycode, event.xmapping.count);
        else if (event.xmapping.request == MappingModifier)
            stale_ = true;
        return;
    }
    if (event.type != xkb_event_type_)
        return;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
        stale_ = true;
    } else if (xkb.any.xkb_type == XkbMapNotify) {
        stale_ = stale_ || xkb.map.num_types > 0;
        note_keys_changed(xkb.map.first_key_sym, xkb.map.num_key_syms);
        note_keys_changed(xkb.map.first_modmap_key, xkb.map.num_modmap_keys);
    }
}
