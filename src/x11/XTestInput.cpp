#include "x11/XTestInput.h"

#include "x11/InputHolders.h"
#include "x11/KeyTyping.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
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
        : poster_(std::move(poster)), timing_(withDefaults(std::move(timing))) {}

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
            } else if (const auto wait = press(holder, keysym, settled)) {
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
        std::lock_guard lock(mutex_);
        for (const auto& entry : holders_.all())
            release(entry.first);
        if (!poster_) return;
        giveBack();
        poster_->flush();
        poster_.reset();
    }

  private:
    // Types `keysym` for `holder`; the seconds to wait first when a key is
    // to be bound for it and the keyboard has not been quiet long enough
    // (and `settled` says it has not waited yet).
    std::optional<double> press(int holder, std::uint32_t keysym, bool settled) {
        KeyboardState state = poster_->keyboardState();
        holders_.fill(state);
        auto map = poster_->keyboardMap();
        const auto shortcuts = holders_.shortcutModifiers();
        KeyTyping typing = KeyTyping::plan(*map, state, keysym, shortcuts);
        if (typing.needsSpareKey) {
            if (!BorrowedKeys::bindable(keysym, *map)) return std::nullopt;
            const double quiet = lastKeyAt_ + timing_.settle - timing_.now();
            if (!settled && quiet > 0) return quiet;
            const auto keycode = borrowed_.next(*map, [&](int k) { return holders_.holdsKey(k); });
            if (!keycode) return std::nullopt;
            poster_->remapKey(*keycode, keysym);
            borrowed_.bound(*keycode, keysym);
            map = poster_->keyboardMap();
            typing = KeyTyping::plan(*map, state, keysym, shortcuts, *keycode);
        }
        if (!typing.stroke) return std::nullopt;
        const KeyStroke& stroke = *typing.stroke;
        const int keycode = stroke.keycode;
        borrowed_.used(keycode);

        auto& held = holders_.of(holder);
        std::erase(held.tapped, keysym);
        // A repeat that lands on another key (the layout changed under a
        // held key) lets the first one go.
        if (const auto entry = heldAs(held, keysym); entry != held.keys.end() && entry->second != keycode)
            letGo(held, entry);

        const bool tap = borrowed_.isBorrowed(keycode) || !stroke.before.empty() || !stroke.after.empty();
        if (const auto own = std::find_if(held.keys.begin(), held.keys.end(),
                                          [&](const auto& k) { return k.second == keycode; });
            own != held.keys.end()) {
            if (!tap) {
                // The viewer's repeat of the key it holds, or the key's other
                // level now that a modifier changed (A after a, with Shift
                // down): the same key stays down, and the X server repeats
                // it at the level in effect. Whichever keysym the key is
                // released as lets it go.
                own->first = keysym;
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
            holders_.tapped(holder, keysym);
        } else {
            if (othersHold) poster_->key(keycode, false);
            poster_->key(keycode, true);
            held.keys.emplace_back(keysym, keycode);
        }
        lastKeyAt_ = timing_.now();
        return std::nullopt;
    }

    void lift(int holder, std::uint32_t keysym) {
        auto& held = holders_.of(holder);
        auto entry = heldAs(held, keysym);
        if (entry == held.keys.end()) {
            if (const auto tapped = std::find(held.tapped.begin(), held.tapped.end(), keysym);
                tapped != held.tapped.end()) {
                held.tapped.erase(tapped);
                return;
            }
            // A modifier went up or down while the key was held, and the
            // viewer releases it as the other case or level: any keysym
            // that a held key types, or the other case of one it holds.
            const auto map = poster_->keyboardMap();
            const auto other = otherCase(keysym);
            entry = std::find_if(held.keys.begin(), held.keys.end(), [&](const auto& k) {
                return types(*map, k.second, keysym) ||
                       (other && (k.first == *other || types(*map, k.second, *other)));
            });
            if (entry == held.keys.end()) return;
        }
        letGo(held, entry);
    }

    // The key held for `keysym`.
    static InputHolders::Held::Keys::iterator heldAs(InputHolders::Held& held, std::uint32_t keysym) {
        return std::find_if(held.keys.begin(), held.keys.end(),
                            [&](const auto& k) { return k.first == keysym; });
    }

    // Ends the hold `entry` of `held`; the key goes up unless another holder
    // holds it too.
    void letGo(InputHolders::Held& held, InputHolders::Held::Keys::iterator entry) {
        const int keycode = entry->second;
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
            if (!holders_.holdsKey(key->second)) poster_->key(key->second, false);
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
