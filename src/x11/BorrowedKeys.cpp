/*
 * Chooses spare keys for characters the keyboard lacks and keeps the borrowed ones in order of
 * use. bindable judges a keysym, next proposes a key code without recording it, and bound records
 * the binding. bound and used both move a key to the back, so the front of the list is the first
 * candidate for reuse.
 */
#include "x11/BorrowedKeys.h"

#include "rfb/KeysymRoles.h"
#include "x11/KeyTyping.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace quenmire::x11 {

namespace {

bool character(std::uint32_t keysym) {
    if (rfb::KeysymRoles::character(keysym)) return true;
    // The legacy character sets (Latin 2 to 9, Kana, Arabic, Cyrillic,
    // Greek, technical, publishing, APL, Hebrew, Thai, Korean, the currency
    // signs) and the dead keys: only values that have a name are keysyms.
    const bool legacy = keysym >= 0x100 && keysym <= 0x20ff;
    // The ranges have gaps, and a value without a name in Xlib is rejected here.
    return (legacy || KeyTyping::deadKey(keysym)) && XKeysymToString(keysym) != nullptr;
}

} // namespace

bool BorrowedKeys::bindable(std::uint32_t keysym, const KeyboardMap& map) {
    const auto action = map.bindingAction(keysym);
    // For a character any action rules the binding out, even one whose effect is none; the keypad
    // keysyms below may have that one.
    if (character(keysym)) return !action;
    // KP_Space to KP_9 and KP_Equal.
    const bool keypad = keysym >= 0xff80 && keysym <= 0xffbd;
    return keypad && XKeysymToString(keysym) != nullptr && (!action || *action == KeyboardMap::Effect::none);
}

std::optional<int> BorrowedKeys::next(const KeyboardMap& map,
                                      const std::function<bool(int keycode)>& held) const {
    const auto spare = map.spareKeycodes();
    // At `capacity` borrowed keys the remaining spare ones are left alone and a borrowed key is
    // reused.
    if (static_cast<int>(keys_.size()) < capacity && !spare.empty()) return spare.back();
    // The search runs from the least recently used end. A held key is skipped, since rebinding it
    // would change what it types while it is down.
    const auto reusable =
        std::find_if(keys_.begin(), keys_.end(), [&](const auto& k) { return !held(k.first); });
    if (reusable == keys_.end()) return std::nullopt;
    return reusable->first;
}

void BorrowedKeys::bound(int keycode, std::uint32_t keysym) {
    // Removing the old entry first keeps each key code in the list once and moves a rebound key to
    // the back.
    std::erase_if(keys_, [&](const auto& k) { return k.first == keycode; });
    keys_.emplace_back(keycode, keysym);
}

void BorrowedKeys::used(int keycode) {
    const auto entry =
        std::find_if(keys_.begin(), keys_.end(), [&](const auto& k) { return k.first == keycode; });
    // With A, B, C in the list, using B gives A, C, B. An unknown code changes nothing.
    if (entry != keys_.end()) std::rotate(entry, entry + 1, keys_.end());
}

bool BorrowedKeys::isBorrowed(int keycode) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const auto& k) { return k.first == keycode; });
}

std::vector<int> BorrowedKeys::takeAll() {
    std::vector<int> codes;
    for (const auto& [keycode, keysym] : std::exchange(keys_, {}))
        codes.push_back(keycode);
    return codes;
}

} // namespace quenmire::x11
