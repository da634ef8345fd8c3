#include "x11/InputHolders.h"

#include "x11/KeyTyping.h"

#include <algorithm>

namespace quenmire::x11 {

int InputHolders::join(bool viewer) {
    const int holder = next_++;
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
                           [&](const auto& k) { return k.second == keycode; });
    });
}

bool InputHolders::otherHoldsButton(int holder, std::uint8_t mask) const {
    return std::any_of(holders_.begin(), holders_.end(), [&](const auto& entry) {
        return entry.first != holder && (entry.second.buttons & mask) != 0;
    });
}

void InputHolders::fill(KeyboardState& state) const {
    for (const auto& [holder, held] : holders_)
        for (const auto& [keysym, keycode] : held.keys)
            if (keycode >= 0 && keycode < static_cast<int>(state.down.size()))
                state.down.set(static_cast<std::size_t>(keycode));
}

void InputHolders::tapped(int holder, std::uint32_t keysym) {
    auto& taps = holders_[holder].tapped;
    if (taps.size() >= maxTapped) taps.erase(taps.begin());
    taps.push_back(keysym);
}

std::vector<std::pair<std::uint32_t, int>> InputHolders::shortcutModifiers() const {
    std::vector<std::pair<std::uint32_t, int>> held;
    for (const auto& [holder, entry] : holders_)
        for (const auto& key : entry.keys)
            if (KeyTyping::shortcutModifier(key.first)) held.push_back(key);
    return held;
}

} // namespace quenmire::x11
