/*
 * Records for each numbered holder the keys, taps and buttons still pressed. The queries look
 * across holders, so a caller can learn whether someone else still needs a key or button before
 * letting it up. Taps are kept per holder, in a bounded list whose entries are tied to the counts
 * of releases in upsTaken.
 */
#include "x11/InputHolders.h"

#include "rfb/KeysymRoles.h"
#include "x11/KeyTyping.h"

#include <algorithm>

namespace quenmire::x11 {

int InputHolders::join(bool viewer) {
    // Numbers only count up, so one that has left is not given to a newcomer.
    const int holder = next_++;
    // The subscript alone creates the holder's empty record.
    holders_[holder];
    if (viewer) viewers_.push_back(holder);
    return holder;
}

void InputHolders::leave(int holder) {
    holders_.erase(holder);
    std::erase(viewers_, holder);
}

bool InputHolders::anyViewer() const {
    return !viewers_.empty();
}

bool InputHolders::holdsKey(int keycode) const {
    return std::any_of(holders_.begin(), holders_.end(), [&](const auto& entry) {
        return std::any_of(entry.second.keys.begin(), entry.second.keys.end(),
                           [&](const Held::Key& k) { return k.keycode == keycode; });
    });
}

bool InputHolders::otherHoldsButton(int holder, std::uint8_t mask) const {
    return std::any_of(holders_.begin(), holders_.end(), [&](const auto& entry) {
        return entry.first != holder && (entry.second.buttons & mask) != 0;
    });
}

// Only adds marks: keys already down in `state` stay so. Codes outside the range of `state.down`
// are skipped.
void InputHolders::fill(KeyboardState& state) const {
    for (const auto& [holder, held] : holders_)
        for (const auto& key : held.keys)
            if (key.keycode >= 0 && key.keycode < static_cast<int>(state.down.size()))
                state.down.set(static_cast<std::size_t>(key.keycode));
}

void InputHolders::tapped(Held& held, std::uint32_t keysym, bool shiftHeld) {
    // Room is made before the new tap goes in, through forgetTap so that the release counts
    // follow. Index 0 is the oldest, since taps are appended.
    if (held.tapped.size() >= maxTapped) forgetTap(held, 0);
    held.tapped.push_back({keysym, shiftHeld, ++held.presses});
}

void InputHolders::forgetTap(Held& held, std::size_t index) {
    // Read before the erase, while the index still names this tap. With counts of 2 and 0,
    // forgetting an unshifted tap leaves 1 and 0; a shifted one leaves both, as the count stops at
    // zero.
    int& taken = held.upsTaken[held.tapped[index].shiftHeld ? 1 : 0];
    taken = std::max(0, taken - 1);
    held.tapped.erase(held.tapped.begin() + static_cast<std::ptrdiff_t>(index));
}

// Judged by the keysym each key was pressed for, not by its key code.
bool InputHolders::holdsShift(const Held& held) {
    return std::any_of(held.keys.begin(), held.keys.end(), [](const Held::Key& k) {
        return rfb::KeysymRoles::modifier(k.keysym) == rfb::KeysymRoles::Modifier::shift;
    });
}

std::vector<std::pair<std::uint32_t, int>> InputHolders::shortcutModifiers() const {
    std::vector<std::pair<std::uint32_t, int>> held;
    // Two holders of the same modifier give two entries.
    for (const auto& [holder, entry] : holders_)
        for (const auto& key : entry.keys)
            if (KeyTyping::shortcutModifier(key.keysym)) held.emplace_back(key.keysym, key.keycode);
    return held;
}

} // namespace quenmire::x11
