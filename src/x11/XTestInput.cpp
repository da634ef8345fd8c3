#include "x11/XTestInput.h"
#include "x11/Uses.h"

#include "x11/KeyStroke.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace quenmire::x11 {

namespace {

constexpr int buttonCount = 7;
constexpr std::uint32_t unicodeKeysyms = 0x1000000;
constexpr std::uint32_t controlL = 0xffe3, altL = 0xffe9, altR = 0xffea, metaL = 0xffe7, metaR = 0xffe8;
// Presses whose releases are still to come but hold no key, kept per
// holder up to this many.
constexpr std::size_t maxTapped = 256;

// Control, Meta, Alt, Super and Hyper: the modifiers of shortcuts.
bool shortcutModifier(std::uint32_t keysym) {
    return keysym >= controlL && keysym <= 0xffee && keysym != 0xffe5 && keysym != 0xffe6;
}

// ISO_Level3_Shift, ISO_Level5_Shift and Mode_switch: the viewer's own
// level keys. The keysyms typed with them come as they are meant and get the
// levels they need on this keyboard, so the keys themselves type nothing.
bool levelShift(std::uint32_t keysym) {
    return keysym == KeyboardMap::level3ShiftKeysym || keysym == KeyboardMap::level5ShiftKeysym ||
           keysym == 0xff7e;
}

// Shift_L to Hyper_R, the lock keys left out.
bool modifierKeysym(std::uint32_t keysym) {
    return keysym >= 0xffe1 && keysym <= 0xffee && keysym != 0xffe5 && keysym != 0xffe6;
}

// Text, as opposed to a function key: what a layout's levels decide.
bool character(std::uint32_t keysym) {
    return keysym < 0xfe00 || keysym >= unicodeKeysyms || (keysym >= 0xfe50 && keysym <= 0xfe8f);
}

bool asciiLetter(std::uint32_t keysym) {
    return (keysym >= 'a' && keysym <= 'z') || (keysym >= 'A' && keysym <= 'Z');
}

// The other key of a modifier's pair (Shift_R for Shift_L...), and Alt for
// Meta, for a keyboard that lacks the one sent.
std::vector<std::uint32_t> standIns(std::uint32_t keysym) {
    std::vector<std::uint32_t> others{(keysym - 0xffe1) % 2 == 0 ? keysym + 1 : keysym - 1};
    if (keysym == metaL || keysym == metaR) others.insert(others.end(), {altL, altR});
    return others;
}

// What one holder (a viewer, or the input itself) has pressed and not yet
// released: keys in the order pressed, with the key code each went to, and
// the presses typed on a borrowed key that was let go at once.
struct Held {
    std::vector<std::pair<std::uint32_t, int>> keys;
    std::vector<std::uint32_t> tapped;
    std::uint8_t buttons = 0;
};

} // namespace

class XTestInput::Hub {
  public:
    explicit Hub(std::unique_ptr<InputPoster> poster) : poster_(std::move(poster)) {}

    int join() {
        std::lock_guard lock(mutex_);
        const int holder = nextHolder_++;
        holders_[holder];
        return holder;
    }

    void leave(int holder) {
        std::lock_guard lock(mutex_);
        release(holder);
        holders_.erase(holder);
    }

    void key(int holder, std::uint32_t keysym, bool down) {
        std::lock_guard lock(mutex_);
        if (!poster_ || keysym == KeyboardMap::noSymbol) return;
        // The Unicode keysyms of Latin-1 characters stand for the Latin-1
        // keysyms that keyboard maps hold.
        const std::uint32_t latin1 = keysym - unicodeKeysyms;
        if ((latin1 >= 0x20 && latin1 <= 0x7e) || (latin1 >= 0xa0 && latin1 <= 0xff)) keysym = latin1;
        if (down)
            press(holder, keysym);
        else
            lift(holder, keysym);
        poster_->flush();
    }

    void pointer(int holder, int x, int y, std::uint8_t buttons) {
        std::lock_guard lock(mutex_);
        if (!poster_) return;
        const auto size = poster_->screenSize();
        poster_->motion(std::clamp(x, 0, size.width - 1), std::clamp(y, 0, size.height - 1));
        Held& held = holders_[holder];
        for (int bit = 0; bit < buttonCount; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if ((held.buttons & mask) == (buttons & mask)) continue;
            const bool down = (buttons & mask) != 0;
            if (!otherHoldsButton(holder, mask)) poster_->button(bit + 1, down);
            held.buttons = static_cast<std::uint8_t>(down ? held.buttons | mask : held.buttons & ~mask);
        }
        poster_->flush();
    }

    void releaseAll(int holder) {
        std::lock_guard lock(mutex_);
        release(holder);
        if (poster_) poster_->flush();
    }

    void releaseEveryone() {
        std::lock_guard lock(mutex_);
        for (auto& entry : holders_)
            release(entry.first);
        if (poster_) poster_->flush();
    }

    void close() {
        std::lock_guard lock(mutex_);
        for (auto& entry : holders_)
            release(entry.first);
        if (!poster_) return;
        for (const auto& [keycode, keysym] : borrowed_)
            poster_->remapKey(keycode, KeyboardMap::noSymbol);
        borrowed_.clear();
        poster_->flush();
        poster_.reset();
    }

  private:
    // How a keysym is to be typed on the keyboard as it is now.
    struct Typing {
        std::optional<KeyStroke> stroke;
        // Typed on a borrowed key: let go at once.
        bool borrowed = false;
    };

    void press(int holder, std::uint32_t keysym) {
        if (levelShift(keysym)) return;
        // The state first: the server answers it after every notice of a
        // changed keyboard it sent before, which the map then takes in.
        KeyboardState state = poster_->keyboardState();
        fillHeld(state);
        const Typing typing = plan(keysym, state);
        if (!typing.stroke) return;
        const KeyStroke& stroke = *typing.stroke;
        touchBorrowed(stroke.keycode);

        auto& held = holders_[holder];
        std::erase(held.tapped, keysym);
        const auto entry = std::find_if(held.keys.begin(), held.keys.end(),
                                        [&](const auto& k) { return k.first == keysym; });
        // A repeat that lands on another key (the layout changed under a
        // held key) lets the first one go.
        if (entry != held.keys.end() && entry->second != stroke.keycode) {
            const int was = entry->second;
            held.keys.erase(entry);
            if (!holdsKey(was)) poster_->key(was, false);
        }

        for (const auto& action : stroke.before)
            poster_->key(action.keycode, action.down);
        poster_->key(stroke.keycode, true);
        if (typing.borrowed && !holdsKey(stroke.keycode)) poster_->key(stroke.keycode, false);
        for (const auto& action : stroke.after)
            poster_->key(action.keycode, action.down);

        if (typing.borrowed) {
            if (held.tapped.size() >= maxTapped) held.tapped.erase(held.tapped.begin());
            held.tapped.push_back(keysym);
        } else if (std::none_of(held.keys.begin(), held.keys.end(),
                                [&](const auto& k) { return k.first == keysym; })) {
            held.keys.emplace_back(keysym, stroke.keycode);
        }
    }

    // Chooses the key and the modifiers for `keysym` by the rules of the
    // class comment: a character's exact level, a shortcut's or a function
    // key's held modifiers, the AltGr let-go, a borrowed key as the last
    // resort.
    Typing plan(std::uint32_t keysym, const KeyboardState& state) {
        KeyboardMap map = poster_->keyboardMap();
        auto place = map.find(keysym, state.group);
        if (modifierKeysym(keysym)) {
            // A modifier on a borrowed key would set nothing.
            for (const std::uint32_t other : standIns(keysym))
                if (!place) place = map.find(other, state.group);
            if (!place) return {};
            // Whichever level holds it, the key sets its modifier.
            return {KeyStroke{place->keycode, {}, {}, 0}, false};
        }

        std::vector<int> shortcutKeys;
        std::vector<std::uint32_t> shortcutKeysyms;
        for (const auto& [holder, held] : holders_)
            for (const auto& [heldKeysym, keycode] : held.keys)
                if (shortcutModifier(heldKeysym)) {
                    shortcutKeysyms.push_back(heldKeysym);
                    if (std::find(shortcutKeys.begin(), shortcutKeys.end(), keycode) == shortcutKeys.end())
                        shortcutKeys.push_back(keycode);
                }

        auto hold =
            character(keysym) && shortcutKeys.empty() ? KeyStroke::Hold::levelOnly : KeyStroke::Hold::keep;
        bool letGo = false;
        if (character(keysym) && !shortcutKeys.empty()) {
            KeyboardState without = state;
            for (const int keycode : shortcutKeys) {
                without.down.reset(static_cast<std::size_t>(keycode));
                without.modifiers &= ~map.heldModifiers(keycode, state.group);
            }
            const auto typed = place ? KeyStroke::plan(map, *place, without) : std::nullopt;
            // Two viewers may hold the same one.
            std::sort(shortcutKeysyms.begin(), shortcutKeysyms.end());
            shortcutKeysyms.erase(std::unique(shortcutKeysyms.begin(), shortcutKeysyms.end()),
                                  shortcutKeysyms.end());
            const bool windowsAltGr =
                shortcutKeysyms == std::vector<std::uint32_t>{controlL, altR} && !asciiLetter(keysym);
            if ((typed && (typed->modifiers & map.levelShiftModifiers(state.group)) != 0) || windowsAltGr) {
                hold = KeyStroke::Hold::levelOnly;
                letGo = true;
            }
        }

        KeyboardState planned = state;
        if (letGo)
            for (const int keycode : shortcutKeys) {
                planned.down.reset(static_cast<std::size_t>(keycode));
                planned.modifiers &= ~map.heldModifiers(keycode, state.group);
            }
        Typing typing;
        if (place) {
            typing.stroke = strokeFor(map, *place, planned, hold);
            typing.borrowed = isBorrowed(place->keycode);
        }
        if (!typing.stroke) {
            const auto borrowedKey = borrow(map, keysym);
            if (!borrowedKey) return {};
            map = poster_->keyboardMap();
            const auto own = map.groupOf(*borrowedKey, state.group);
            if (!own) return {};
            const auto& keysyms = map.key(*borrowedKey)->groups[static_cast<std::size_t>(*own)].keysyms;
            const auto level = std::find(keysyms.begin(), keysyms.end(), keysym);
            if (level == keysyms.end()) return {};
            typing.stroke =
                strokeFor(map, {*borrowedKey, static_cast<int>(level - keysyms.begin())}, planned, hold);
            typing.borrowed = true;
        }
        if (typing.stroke && letGo)
            for (const int keycode : shortcutKeys) {
                typing.stroke->before.insert(typing.stroke->before.begin(), {keycode, false});
                typing.stroke->after.push_back({keycode, true});
            }
        return typing;
    }

    // With every held modifier kept, a key whose level those modifiers
    // change (Shift+Tab, Control+Shift+c) is pressed under them as they are.
    static std::optional<KeyStroke> strokeFor(const KeyboardMap& map, KeyboardMap::Place place,
                                              const KeyboardState& state, KeyStroke::Hold hold) {
        auto stroke = KeyStroke::plan(map, place, state, hold);
        if (!stroke && hold == KeyStroke::Hold::keep && KeyStroke::plan(map, place, state))
            stroke = KeyStroke{place.keycode, {}, {}, 0};
        return stroke;
    }

    void lift(int holder, std::uint32_t keysym) {
        auto& held = holders_[holder];
        if (const auto tapped = std::find(held.tapped.begin(), held.tapped.end(), keysym);
            tapped != held.tapped.end()) {
            held.tapped.erase(tapped);
            return;
        }
        auto& keys = held.keys;
        auto entry = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == keysym; });
        if (entry == keys.end()) {
            // Shift let go before the letter: the release comes as the
            // other case, which the same key types.
            const int group = poster_->keyboardState().group;
            const auto place = poster_->keyboardMap().find(keysym, group);
            if (!place) return;
            entry = std::find_if(keys.begin(), keys.end(),
                                 [&](const auto& k) { return k.second == place->keycode; });
            if (entry == keys.end()) return;
        }
        const int keycode = entry->second;
        keys.erase(entry);
        if (!holdsKey(keycode)) poster_->key(keycode, false);
    }

    // Releases, newest first, what `holder` holds (with the lock held).
    void release(int holder) {
        Held& held = holders_[holder];
        const Held was = std::exchange(held, Held{});
        if (!poster_) return;
        for (auto key = was.keys.rbegin(); key != was.keys.rend(); ++key)
            if (!holdsKey(key->second) && std::none_of(key + 1, was.keys.rend(), [&](const auto& k) {
                    return k.second == key->second;
                }))
                poster_->key(key->second, false);
        for (int bit = 0; bit < buttonCount; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if ((was.buttons & mask) != 0 && !otherHoldsButton(holder, mask)) poster_->button(bit + 1, false);
        }
    }

    // The keys this input holds, for any holder. Only those are let go
    // around a key: the XTest device cannot release a key that another
    // device (the local keyboard) holds, and pressing it again afterwards
    // would leave it held by this input.
    void fillHeld(KeyboardState& state) const {
        for (const auto& [holder, held] : holders_)
            for (const auto& [keysym, keycode] : held.keys)
                if (keycode >= 0 && keycode < static_cast<int>(state.down.size()))
                    state.down.set(static_cast<std::size_t>(keycode));
    }

    // Whether any holder still holds `keycode`.
    bool holdsKey(int keycode) const {
        return std::any_of(holders_.begin(), holders_.end(), [&](const auto& entry) {
            return std::any_of(entry.second.keys.begin(), entry.second.keys.end(),
                               [&](const auto& k) { return k.second == keycode; });
        });
    }

    bool otherHoldsButton(int holder, std::uint8_t mask) const {
        for (const auto& [other, held] : holders_)
            if (other != holder && (held.buttons & mask) != 0) return true;
        return false;
    }

    // Binds `keysym` to a spare key: an empty one while fewer than
    // maxBorrowedKeys are borrowed, else the least recently used borrowed
    // key that nobody holds. Borrowings stay bound until then, so a client
    // that reads the keyboard map late still finds the keysym.
    std::optional<int> borrow(const KeyboardMap& map, std::uint32_t keysym) {
        std::optional<int> keycode;
        const auto spare = map.spareKeycodes();
        if (static_cast<int>(borrowed_.size()) < maxBorrowedKeys && !spare.empty()) {
            keycode = spare.back();
        } else {
            const auto reusable = std::find_if(borrowed_.begin(), borrowed_.end(),
                                               [&](const auto& b) { return !holdsKey(b.first); });
            if (reusable == borrowed_.end()) return std::nullopt;
            keycode = reusable->first;
            borrowed_.erase(reusable);
        }
        poster_->remapKey(*keycode, keysym);
        borrowed_.emplace_back(*keycode, keysym);
        return keycode;
    }

    bool isBorrowed(int keycode) const {
        return std::any_of(borrowed_.begin(), borrowed_.end(),
                           [&](const auto& b) { return b.first == keycode; });
    }

    // A borrowed key just used becomes the most recently used.
    void touchBorrowed(int keycode) {
        const auto entry = std::find_if(borrowed_.begin(), borrowed_.end(),
                                        [&](const auto& b) { return b.first == keycode; });
        if (entry != borrowed_.end()) std::rotate(entry, entry + 1, borrowed_.end());
    }

    std::mutex mutex_;
    std::unique_ptr<InputPoster> poster_;
    std::map<int, Held> holders_;
    int nextHolder_ = 0;
    // Spare keys bound for the moment (key code, keysym), least recently
    // used first.
    std::vector<std::pair<int, std::uint32_t>> borrowed_;
};

class XTestInput::ViewerSink final : public InputSink {
  public:
    explicit ViewerSink(std::shared_ptr<Hub> hub) : hub_(std::move(hub)), holder_(hub_->join()) {}
    ~ViewerSink() override { hub_->leave(holder_); }

    ViewerSink(const ViewerSink&) = delete;
    ViewerSink& operator=(const ViewerSink&) = delete;

    void key(std::uint32_t keysym, bool down) override { hub_->key(holder_, keysym, down); }
    void pointer(int x, int y, std::uint8_t buttons) override { hub_->pointer(holder_, x, y, buttons); }
    void releaseAll() override { hub_->releaseAll(holder_); }

  private:
    const std::shared_ptr<Hub> hub_;
    const int holder_;
};

XTestInput::XTestInput(std::unique_ptr<InputPoster> poster)
    : hub_(std::make_shared<Hub>(std::move(poster))), holder_(hub_->join()) {}

XTestInput::~XTestInput() {
    close();
}

void XTestInput::key(std::uint32_t keysym, bool down) {
    hub_->key(holder_, keysym, down);
}

void XTestInput::pointer(int x, int y, std::uint8_t buttons) {
    hub_->pointer(holder_, x, y, buttons);
}

void XTestInput::releaseAll() {
    hub_->releaseEveryone();
}

std::shared_ptr<InputSink> XTestInput::forViewer() {
    return std::make_shared<ViewerSink>(hub_);
}

void XTestInput::close() {
    hub_->close();
}

} // namespace quenmire::x11
