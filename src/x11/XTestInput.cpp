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

namespace quenmire::x11 {

using rfb::InputSink;

namespace {

constexpr int buttonCount = 7;
constexpr std::uint32_t unicodeKeysyms = 0x1000000;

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
        if (down && KeyTyping::levelShift(keysym)) return;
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
        borrowed_.used(stroke.keycode);

        auto& held = holders_.of(holder);
        std::erase(held.tapped, keysym);
        const auto entry = std::find_if(held.keys.begin(), held.keys.end(),
                                        [&](const auto& k) { return k.first == keysym; });
        // A repeat that lands on another key (the layout changed under a
        // held key) lets the first one go.
        if (entry != held.keys.end() && entry->second != stroke.keycode) {
            const int was = entry->second;
            held.keys.erase(entry);
            if (!holders_.holdsKey(was)) poster_->key(was, false);
        }

        const bool tap =
            borrowed_.isBorrowed(stroke.keycode) || !stroke.before.empty() || !stroke.after.empty();
        if (tap) {
            std::vector<KeyAction> actions = stroke.before;
            actions.push_back({stroke.keycode, true});
            if (!holders_.holdsKey(stroke.keycode)) actions.push_back({stroke.keycode, false});
            actions.insert(actions.end(), stroke.after.begin(), stroke.after.end());
            poster_->stroke(actions);
            holders_.tapped(holder, keysym);
        } else {
            poster_->key(stroke.keycode, true);
            if (std::none_of(held.keys.begin(), held.keys.end(),
                             [&](const auto& k) { return k.first == keysym; }))
                held.keys.emplace_back(keysym, stroke.keycode);
        }
        lastKeyAt_ = timing_.now();
        return std::nullopt;
    }

    void lift(int holder, std::uint32_t keysym) {
        auto& held = holders_.of(holder);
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
            const auto place = poster_->keyboardMap()->find(keysym, group);
            if (!place) return;
            entry = std::find_if(keys.begin(), keys.end(),
                                 [&](const auto& k) { return k.second == place->keycode; });
            if (entry == keys.end()) return;
        }
        const int keycode = entry->second;
        keys.erase(entry);
        if (holders_.holdsKey(keycode)) return;
        poster_->key(keycode, false);
        lastKeyAt_ = timing_.now();
    }

    // Releases, newest first, what `holder` holds (with the lock held).
    void release(int holder) {
        const auto was = std::exchange(holders_.of(holder), InputHolders::Held{});
        if (!poster_) return;
        for (auto key = was.keys.rbegin(); key != was.keys.rend(); ++key)
            if (!holders_.holdsKey(key->second) && std::none_of(key + 1, was.keys.rend(), [&](const auto& k) {
                    return k.second == key->second;
                }))
                poster_->key(key->second, false);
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
