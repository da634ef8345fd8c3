#include "x11/XTestInput.h"

#include "rfb/KeysymRoles.h"
#include "rfb/SecureAttentionChord.h"
#include "support/Unicode.h"
#include "x11/InputHolders.h"
#include "x11/KeyTyping.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

// Xlib last: its macros (None, Bool) would meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quenmire::x11 {

using rfb::InputSink;

namespace {

constexpr int buttonCount = 7;
constexpr std::uint32_t unicodeKeysyms = 0x1000000;

// The keysym of a letter's other case (A for a, Cyrillic_EF for
// Cyrillic_ef); none for anything else.
std::optional<std::uint32_t> otherCase(std::uint32_t keysym) {
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    if (lower == upper) return std::nullopt;
    return static_cast<std::uint32_t>(keysym == lower ? upper : lower);
}

// Whether `keycode` types `keysym` at any level of any of its groups.
bool types(const KeyboardMap& map, int keycode, std::uint32_t keysym) {
    const KeyboardMap::Key* key = map.key(keycode);
    return key && std::any_of(key->groups.begin(), key->groups.end(), [&](const auto& group) {
               return std::find(group.keysyms.begin(), group.keysyms.end(), keysym) != group.keysyms.end();
           });
}

// Shift_L to Hyper_R, and the lock and level keys: what Control and Alt
// let stay down.
bool modifierKey(std::uint32_t keysym) {
    return rfb::KeysymRoles::modifier(keysym) ||
           std::holds_alternative<rfb::KeysymRoles::ConsumedKey>(rfb::KeysymRoles::role(keysym));
}

// A letter that is held down while pressed, so that the X server repeats
// it and a case change renews it: an ASCII letter, or a cased letter sent
// as a Unicode keysym. Every other character is tapped.
bool holdable(std::uint32_t sent) {
    if ((sent >= 'a' && sent <= 'z') || (sent >= 'A' && sent <= 'Z')) return true;
    if (sent < unicodeKeysyms) return false;
    const auto scalar = rfb::KeysymRoles::character(sent);
    if (!scalar) return false;
    const std::string text = support::utf8(*scalar);
    return support::lowerCased(text) != support::upperCased(text);
}

// Whether `keysym`, read as a code point past Latin-1, is a letter or a
// mark: a release whose case a viewer may have changed as we cannot.
bool letterBeyondLatin1(std::uint32_t keysym) {
    const bool range = (keysym >= 0x100 && keysym <= 0xfdff) || (keysym >= 0x10000 && keysym <= 0x10ffff);
    return range && !(keysym >= 0xd800 && keysym <= 0xdfff) &&
           support::isLetterOrMark(static_cast<char32_t>(keysym));
}

XTestInput::Timing withDefaults(XTestInput::Timing timing) {
    if (!timing.now)
        timing.now = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!timing.sleep)
        timing.sleep = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    return timing;
}

} // namespace

class XTestInput::Hub {
  public:
    Hub(std::unique_ptr<InputPoster> poster, Timing timing)
        : poster_(std::move(poster)), timing_(withDefaults(std::move(timing))) {
        // The poster is let go before the hub (see close()), and tells
        // nothing after.
        poster_->onModifiersChanged([this] { modifiersChanged(); });
    }

    int join(bool viewer) {
        std::lock_guard lock(mutex_);
        return holders_.join(viewer);
    }

    void leave(int holder) {
        std::lock_guard lock(mutex_);
        release(holder);
        holders_.leave(holder);
        if (!poster_) return;
        // Nobody is left to type on them.
        if (!holders_.anyViewer()) giveBack();
        poster_->flush();
    }

    void key(int holder, std::uint32_t keysym, bool down) {
        const std::uint32_t sent = keysym;
        // The Unicode keysyms of Latin-1 characters stand for the Latin-1
        // keysyms that keyboard maps hold.
        const std::uint32_t latin1 = keysym - unicodeKeysyms;
        if ((latin1 >= 0x20 && latin1 <= 0x7e) || (latin1 >= 0xa0 && latin1 <= 0xff)) keysym = latin1;
        if (keysym == KeyboardMap::noSymbol) return;
        bool settled = false;
        for (;;) {
            std::unique_lock lock(mutex_);
            if (!poster_) return;
            if (!down) {
                lift(holder, keysym);
            } else if (const auto wait = press(holder, keysym, sent, settled)) {
                // The keyboard is to settle before a key is bound; other
                // viewers' input goes on meanwhile.
                lock.unlock();
                timing_.sleep(*wait);
                settled = true;
                continue;
            }
            poster_->flush();
            return;
        }
    }

    void pointer(int holder, int x, int y, std::uint8_t buttons) {
        std::lock_guard lock(mutex_);
        if (!poster_) return;
        const auto size = poster_->screenSize();
        poster_->motion(std::clamp(x, 0, size.width - 1), std::clamp(y, 0, size.height - 1));
        auto& held = holders_.of(holder);
        for (int bit = 0; bit < buttonCount; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if ((held.buttons & mask) == (buttons & mask)) continue;
            const bool down = (buttons & mask) != 0;
            if (!holders_.otherHoldsButton(holder, mask)) poster_->button(bit + 1, down);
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
        for (const auto& entry : holders_.all())
            release(entry.first);
        if (poster_) poster_->flush();
    }

    void close() {
        std::unique_ptr<InputPoster> poster;
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : holders_.all())
                release(entry.first);
            if (!poster_) return;
            giveBack();
            poster_->flush();
            poster = std::move(poster_);
        }
        // Destroyed without the lock, which its thread may be waiting for
        // to tell of a change: it finds the poster gone.
        poster.reset();
    }

    // The X server's modifiers changed: when Control and Alt came from
    // none of the viewers' keys (the person at the computer pressed them),
    // the keys the viewers hold go up now, before the X server repeats them
    // under them, rather than at a viewer's next key.
    void modifiersChanged() {
        std::lock_guard lock(mutex_);
        if (!poster_) return;
        const auto& all = holders_.all();
        const bool holdsKeys = std::any_of(all.begin(), all.end(), [](const auto& entry) {
            return std::any_of(entry.second.keys.begin(), entry.second.keys.end(),
                               [](const Key& k) { return !modifierKey(k.keysym); });
        });
        if (!holdsKeys) return;
        const KeyboardState state = poster_->keyboardState();
        if (!controlAndAlt(poster_->keyboardMap(), state.modifiers, state.group)) return;
        letGoUnderControlAndAlt();
        poster_->flush();
    }

  private:
    using Key = InputHolders::Held::Key;

    // Types `keysym` for `holder` (`sent` as the viewer sent it); the
    // seconds to wait first when a key is to be bound for it and the
    // keyboard has not been quiet long enough (and `settled` says it has
    // not waited yet).
    std::optional<double> press(int holder, std::uint32_t keysym, std::uint32_t sent, bool settled) {
        KeyboardState state = poster_->keyboardState();
        holders_.fill(state);
        auto map = poster_->keyboardMap();
        const bool controlAlt = controlAndAlt(map, state.modifiers, state.group);
        // A key let go under Control and Alt: its repeats under them do
        // nothing; a press without them is a fresh one.
        if (holders_.of(holder).dropped.contains(keysym)) {
            if (controlAlt) return std::nullopt;
            holders_.of(holder).dropped.erase(keysym);
        }
        // Control and Alt held by the person at the computer since.
        if (controlAlt) letGoUnderControlAndAlt();
        if (controlAlt && rfb::SecureAttentionChord::isDelete(keysym)) {
            // Whoever holds them, the person at the computer too, Delete
            // would make the desktop's Ctrl+Alt+Delete.
            auto& held = holders_.of(holder);
            if (const auto entry = heldAs(held, keysym); entry != held.keys.end()) letGo(held, entry);
            held.dropped.insert(keysym);
            return std::nullopt;
        }
        const auto shortcuts = holders_.shortcutModifiers();
        KeyTyping typing = KeyTyping::plan(*map, state, keysym, shortcuts);
        if (typing.needsSpareKey) {
            if (!BorrowedKeys::bindable(keysym, *map)) return typedNothing(holder, keysym);
            const double quiet = lastKeyAt_ + timing_.settle - timing_.now();
            if (!settled && quiet > 0) return quiet;
            const auto keycode = borrowed_.next(*map, [&](int k) { return holders_.holdsKey(k); });
            if (!keycode) return typedNothing(holder, keysym);
            poster_->remapKey(*keycode, keysym);
            borrowed_.bound(*keycode, keysym);
            map = poster_->keyboardMap();
            typing = KeyTyping::plan(*map, state, keysym, shortcuts, *keycode);
        }
        if (!typing.stroke) return typedNothing(holder, keysym);
        const KeyStroke& stroke = *typing.stroke;
        const int keycode = stroke.keycode;
        borrowed_.used(keycode);

        const bool modifier = modifierKey(keysym);
        // No key a viewer holds may repeat under Control and Alt: the
        // desktop would take the repeats for Ctrl+Alt+Delete, the layout
        // for its actions (Ctrl+Alt+BackSpace ending the server).
        if (modifier && !controlAlt &&
            controlAndAlt(map, state.modifiers | map->heldModifiers(keycode, state.group), state.group))
            letGoUnderControlAndAlt();

        auto& held = holders_.of(holder);
        const bool shift = InputHolders::holdsShift(held);
        if (const auto tapAt = tappedAs(held, keysym); tapAt < held.tapped.size())
            InputHolders::forgetTap(held, tapAt);
        // A repeat that lands on another key (the layout changed under a
        // held key) lets the first one go.
        if (const auto entry = heldAs(held, keysym); entry != held.keys.end() && entry->keycode != keycode)
            letGo(held, entry);

        const bool character = KeyTyping::character(keysym);
        const bool letter = character && holdable(sent);
        const bool tap = borrowed_.isBorrowed(keycode) || !stroke.before.empty() || !stroke.after.empty() ||
                         (character && !letter) || (controlAlt && !modifier) ||
                         (!modifier && dangerous(*map, keycode, keysym, state.group));
        // The viewer's keyboard repeats only the key pressed last: the keys
        // of the letters held repeat no more, or the one that does is
        // theirs at another level (q held, then AltGr: it repeats as @), to
        // be released as that.
        if (tap && character) letGoLetters(held);
        if (const auto own = std::find_if(held.keys.begin(), held.keys.end(),
                                          [&](const Key& k) { return k.keycode == keycode; });
            own != held.keys.end()) {
            if (!tap) {
                // The viewer's repeat of the key it holds, or the key's other
                // level now that a modifier changed (A after a, with Shift
                // down): the same key stays down, and the X server repeats
                // it at the level in effect.
                own->keysym = keysym;
                own->shiftHeld = shift;
                return std::nullopt;
            }
            // The held key cannot type it at the level in effect: it goes up,
            // so that the tap below is no stand-in for its release.
            letGo(held, own);
        }

        // A press of a key that is down types nothing: a key that another
        // holder holds goes up first, and stays down for it afterwards.
        const bool othersHold = holders_.holdsKey(keycode);
        if (tap) {
            std::vector<KeyAction> actions;
            if (othersHold) actions.push_back({keycode, false});
            actions.insert(actions.end(), stroke.before.begin(), stroke.before.end());
            actions.push_back({keycode, true});
            if (!othersHold) actions.push_back({keycode, false});
            actions.insert(actions.end(), stroke.after.begin(), stroke.after.end());
            poster_->stroke(actions);
            InputHolders::tapped(held, keysym, shift);
        } else {
            if (othersHold) poster_->key(keycode, false);
            poster_->key(keycode, true);
            // The taps of what this key types are answered by its release.
            for (std::size_t index = held.tapped.size(); index-- > 0;)
                if (types(*map, keycode, held.tapped[index].keysym)) InputHolders::forgetTap(held, index);
            held.keys.push_back({keysym, keycode, letter, shift, {}, ++held.presses});
        }
        lastKeyAt_ = timing_.now();
        return std::nullopt;
    }

    // Releases, in this order: the key held for `keysym`, the key held for
    // its other case, a tapped press of either, and then, for a release
    // that matches nothing, the rules of unmatched releases.
    void lift(int holder, std::uint32_t keysym) {
        auto& held = holders_.of(holder);
        const auto other = otherCase(keysym);
        if (held.dropped.erase(keysym) > 0 || (other && held.dropped.erase(*other) > 0)) return;
        if (const auto entry = heldAs(held, keysym); entry != held.keys.end()) return letGo(held, entry);
        if (other)
            if (const auto entry = heldAs(held, *other); entry != held.keys.end()) return letGo(held, entry);
        auto tap = tappedAs(held, keysym);
        if (tap == held.tapped.size() && other) tap = tappedAs(held, *other);
        if (tap == held.tapped.size()) return unmatched(held, keysym);
        // Letters pressed since may be the same key of the viewer's,
        // repeating at another level (Shift+AltGr+y, then y): they go with it.
        const auto since = held.tapped[tap].pressed;
        InputHolders::forgetTap(held, tap);
        letGoLetters(held, since);
    }

    // A press that types nothing is remembered as a tap, so that its
    // release is known for its own.
    std::optional<double> typedNothing(int holder, std::uint32_t keysym) {
        auto& held = holders_.of(holder);
        if (const auto tap = tappedAs(held, keysym); tap < held.tapped.size())
            InputHolders::forgetTap(held, tap);
        InputHolders::tapped(held, keysym, InputHolders::holdsShift(held));
        return std::nullopt;
    }

    // A release that matches no held key and no tapped press: the viewer's
    // levels changed between a press and its release, so the release names
    // the key at another level. Under a single held letter pressed in the
    // other Shift state it is that letter's (for letters beyond ASCII,
    // whose case a viewer may not convert as we do); with no such letter
    // and tapped presses of the other Shift state, it is charged to those,
    // and the last of them counts them all released. Otherwise a character
    // is the release of the letter held last, named at a level of the
    // viewer's layout that the desktop's does not share (e held, then
    // AltGr: released as the euro sign); were it another held letter's,
    // that one's release comes as unmatched in turn, so every letter goes
    // up once the viewer has let go of all.
    void unmatched(InputHolders::Held& held, std::uint32_t keysym) {
        const bool shift = InputHolders::holdsShift(held);
        std::vector<InputHolders::Held::Keys::iterator> partners;
        if (letterBeyondLatin1(keysym))
            for (auto entry = held.keys.begin(); entry != held.keys.end(); ++entry)
                if (entry->letter && entry->shiftHeld != shift) partners.push_back(entry);
        const auto others = static_cast<int>(std::count_if(
            held.tapped.begin(), held.tapped.end(), [&](const auto& tap) { return tap.shiftHeld != shift; }));
        if (partners.size() == 1 && others == 0) {
            const auto& taps = partners.front()->forgottenTaps;
            const bool charged = std::any_of(taps.begin(), taps.end(), [&](std::uint32_t tap) {
                return tap == keysym || (letterBeyondLatin1(tap) && otherCase(unicodeKeysyms + tap) &&
                                         *otherCase(unicodeKeysyms + tap) - unicodeKeysyms == keysym);
            });
            if (!charged) letGo(held, partners.front());
        } else if (partners.empty() && others > 0) {
            int& taken = held.upsTaken[shift ? 0 : 1];
            if (taken + 1 < others) {
                ++taken;
                return;
            }
            for (auto& key : held.keys)
                if (key.letter && key.shiftHeld != shift)
                    for (const auto& tap : held.tapped)
                        if (tap.shiftHeld != shift) key.forgottenTaps.push_back(tap.keysym);
            std::erase_if(held.tapped, [&](const auto& tap) { return tap.shiftHeld != shift; });
            taken = 0;
        } else if (KeyTyping::character(keysym)) {
            const auto last =
                std::find_if(held.keys.rbegin(), held.keys.rend(), [](const Key& k) { return k.letter; });
            if (last != held.keys.rend()) letGo(held, std::next(last).base());
        }
    }

    // Lets go of every key but the modifiers that any holder holds, for
    // Control and Alt to come: their repeats and releases do nothing.
    void letGoUnderControlAndAlt() {
        std::vector<int> keycodes;
        for (auto& entry : holders_.all()) {
            InputHolders::Held& held = entry.second;
            std::erase_if(held.keys, [&](const Key& k) {
                if (modifierKey(k.keysym)) return false;
                held.dropped.insert(k.keysym);
                keycodes.push_back(k.keycode);
                return true;
            });
        }
        for (const int keycode : keycodes)
            if (!holders_.holdsKey(keycode)) {
                poster_->key(keycode, false);
                lastKeyAt_ = timing_.now();
            }
    }

    // Lets go of the letters `held` holds that were pressed after its press
    // number `since`.
    void letGoLetters(InputHolders::Held& held, std::uint64_t since = 0) {
        for (auto entry = held.keys.begin(); entry != held.keys.end();)
            if (entry->letter && entry->pressed > since) {
                const int keycode = entry->keycode;
                entry = held.keys.erase(entry);
                if (holders_.holdsKey(keycode)) continue;
                poster_->key(keycode, false);
                lastKeyAt_ = timing_.now();
            } else {
                ++entry;
            }
    }

    // Whether the modifiers `modifiers` hold Control and Alt, Alt being
    // whichever modifier the Alt and Meta keys set.
    // The map is kept, so that another is never taken for it at its address.
    bool controlAndAlt(const std::shared_ptr<const KeyboardMap>& map, unsigned modifiers, int group) {
        if ((modifiers & ControlMask) == 0) return false;
        if (altMap_ != map || altGroup_ != group) {
            altBits_ = 0;
            for (int keycode = map->minKeycode; keycode <= map->maxKeycode(); ++keycode)
                if (rfb::KeysymRoles::modifier(map->keysym(keycode, group, 0)) ==
                    rfb::KeysymRoles::Modifier::alt)
                    altBits_ |= map->heldModifiers(keycode, group);
            altMap_ = map;
            altGroup_ = group;
        }
        return (modifiers & altBits_ & ~ControlMask) != 0;
    }

    // Keys that are tapped whatever they are: Delete, and keys whose level
    // under some modifiers acts on the X server (BackSpace where
    // Ctrl+Alt+BackSpace ends it, the function keys' virtual terminals).
    // Held, the X server would repeat them under the Control and Alt of
    // the person at the computer.
    static bool dangerous(const KeyboardMap& map, int keycode, std::uint32_t keysym, int group) {
        return rfb::SecureAttentionChord::isDelete(keysym) ||
               map.strongestEffect(keycode, group) == KeyboardMap::Effect::actsOnServer;
    }

    // The index of the tapped press of `keysym` in `held`, or past the end.
    static std::size_t tappedAs(const InputHolders::Held& held, std::uint32_t keysym) {
        return static_cast<std::size_t>(std::find_if(held.tapped.begin(), held.tapped.end(),
                                                     [&](const auto& tap) { return tap.keysym == keysym; }) -
                                        held.tapped.begin());
    }

    // The key held for `keysym`.
    static InputHolders::Held::Keys::iterator heldAs(InputHolders::Held& held, std::uint32_t keysym) {
        return std::find_if(held.keys.begin(), held.keys.end(),
                            [&](const Key& k) { return k.keysym == keysym; });
    }

    // Ends the hold `entry` of `held`; the key goes up unless another holder
    // holds it too.
    void letGo(InputHolders::Held& held, InputHolders::Held::Keys::iterator entry) {
        const int keycode = entry->keycode;
        held.keys.erase(entry);
        if (holders_.holdsKey(keycode)) return;
        poster_->key(keycode, false);
        lastKeyAt_ = timing_.now();
    }

    // Releases, newest first, what `holder` holds (with the lock held).
    void release(int holder) {
        const auto was = std::exchange(holders_.of(holder), InputHolders::Held{});
        if (!poster_) return;
        for (auto key = was.keys.rbegin(); key != was.keys.rend(); ++key)
            if (!holders_.holdsKey(key->keycode)) poster_->key(key->keycode, false);
        for (int bit = 0; bit < buttonCount; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if ((was.buttons & mask) != 0 && !holders_.otherHoldsButton(holder, mask))
                poster_->button(bit + 1, false);
        }
    }

    // Gives every borrowed key its empty mapping back.
    void giveBack() {
        for (const int keycode : borrowed_.takeAll())
            poster_->remapKey(keycode, KeyboardMap::noSymbol);
    }

    std::mutex mutex_;
    std::unique_ptr<InputPoster> poster_;
    const Timing timing_;
    InputHolders holders_;
    BorrowedKeys borrowed_;
    // When this input last posted a key event.
    double lastKeyAt_ = -std::numeric_limits<double>::infinity();
    // The modifier bits of the Alt keys in the map and group last asked.
    std::shared_ptr<const KeyboardMap> altMap_;
    int altGroup_ = 0;
    unsigned altBits_ = 0;
};

class XTestInput::ViewerSink final : public InputSink {
  public:
    explicit ViewerSink(std::shared_ptr<Hub> hub) : hub_(std::move(hub)), holder_(hub_->join(true)) {}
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

XTestInput::XTestInput(std::unique_ptr<InputPoster> poster) : XTestInput(std::move(poster), Timing{}) {}

XTestInput::XTestInput(std::unique_ptr<InputPoster> poster, Timing timing)
    : hub_(std::make_shared<Hub>(std::move(poster), std::move(timing))), holder_(hub_->join(false)) {}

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
