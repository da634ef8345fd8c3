/*
 * Keeps one record per holder of the keys and buttons it has down, and posts to the X server only
 * the changes that matter across holders. The input and its viewers' sinks forward their calls,
 * under their own holder ids, to a shared Hub, which looks the keysym up in the server's map,
 * borrows a spare key if needed, posts the strokes and updates the record. A key or button goes up
 * only when no other holder still has it. Closing drops the poster, and from then on calls only
 * touch the records.
 */
#include "linux/XTestInput.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace RemoteFramebufferServer {

namespace {

constexpr int buttonCount = 7;
// Added to a code point to make its Unicode keysym: U+00E9 is 0x10000E9.
constexpr std::uint32_t unicodeKeysyms = 0x1000000;

// What one holder (a viewer, or the input itself) has pressed and not yet
// released: keys in the order pressed, with the key code each went to.
struct Held {
    std::vector<std::pair<std::uint32_t, int>> keys;
    std::uint8_t buttons = 0;
};

} // namespace

// Shared by the input and its viewers' sinks, so it lives until the last of them is gone. Public
// methods take the lock, which is not recursive; private ones expect it to be held and must not
// call back into public ones.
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
        // Has to come before the erase: release() looks the holder up with operator[], which would
        // put an empty record back.
        release(holder);
        holders_.erase(holder);
    }

    void key(int holder, std::uint32_t keysym, bool down) {
        std::lock_guard lock(mutex_);
        if (!poster_ || keysym == KeyboardMap::noSymbol) return;
        // The Unicode keysyms of Latin-1 characters stand for the Latin-1
        // keysyms that keyboard maps hold.
        if (keysym >= unicodeKeysyms + 0x20 && keysym <= unicodeKeysyms + 0xff) keysym -= unicodeKeysyms;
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
        // On a screen 1920 wide, x = 5000 becomes 1919 and x = -3 becomes 0. The move goes first,
        // so button changes happen at the new position.
        poster_->motion(std::clamp(x, 0, size.width - 1), std::clamp(y, 0, size.height - 1));
        Held& held = holders_[holder];
        for (int bit = 0; bit < buttonCount; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if ((held.buttons & mask) == (buttons & mask)) continue;
            const bool down = (buttons & mask) != 0;
            // When two viewers hold button 1, the second press and the first release post nothing;
            // only the last release does. The holder's own record below changes either way.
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
        // A key held by two holders is posted once: the first release() empties its record but
        // sees the other holder, and the second finds nobody left. The ids exist already, so the
        // map does not change while it is walked.
        for (auto& entry : holders_)
            release(entry.first);
        if (poster_) poster_->flush();
    }

    void close() {
        std::lock_guard lock(mutex_);
        for (auto& entry : holders_)
            release(entry.first);
        if (!poster_) return;
        // The keys have been let go by now, so a borrowed key is not emptied while this input
        // still has it down.
        for (const auto& [keycode, keysym] : borrowed_)
            poster_->remapKey(keycode, KeyboardMap::noSymbol);
        borrowed_.clear();
        poster_->flush();
        poster_.reset();
    }

  private:
    // Plans the stroke from the map and the state before anything is posted. If no key holds the
    // keysym, or the key found cannot be typed in this state, a key is borrowed and the plan made
    // again; if that fails too, the press is dropped and leaves no record.
    void press(int holder, std::uint32_t keysym) {
        KeyboardMap map = poster_->keyboardMap();
        const KeyboardState state = keyboardState();
        auto place = map.find(keysym);
        auto stroke = place ? KeyStroke::plan(map, *place, state) : std::nullopt;
        if (!stroke) {
            place = borrow(map, keysym);
            if (!place) return;
            // Borrowing changed the mapping, so the second plan needs a fresh copy.
            map = poster_->keyboardMap();
            stroke = KeyStroke::plan(map, *place, state);
            if (!stroke) return;
        }
        touchBorrowed(place->keycode);
        for (const auto& action : stroke->before)
            poster_->key(action.keycode, action.down);
        poster_->key(stroke->keycode, true);
        for (const auto& action : stroke->after)
            poster_->key(action.keycode, action.down);

        auto& keys = holders_[holder].keys;
        const auto entry =
            std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == keysym; });
        // A repeated press posts the key down again but keeps one record, so one release clears
        // it.
        if (entry == keys.end())
            keys.emplace_back(keysym, stroke->keycode);
        else
            entry->second = stroke->keycode;
    }

    void lift(int holder, std::uint32_t keysym) {
        auto& keys = holders_[holder].keys;
        auto entry = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == keysym; });
        // With 'A' pressed and Shift let go first, the release arrives as 'a'. That keysym has no
        // record, but its key code is the one recorded for 'A', so that entry is taken.
        if (entry == keys.end()) {
            const auto place = poster_->keyboardMap().find(keysym);
            if (!place) return;
            entry = std::find_if(keys.begin(), keys.end(),
                                 [&](const auto& k) { return k.second == place->keycode; });
            if (entry == keys.end()) return;
        }
        const int keycode = entry->second;
        keys.erase(entry);
        if (!otherHoldsKey(holder, keycode)) poster_->key(keycode, false);
    }

    // Releases, newest first, what `holder` holds (with the lock held).
    void release(int holder) {
        Held& held = holders_[holder];
        // Emptied before the check for a poster, so the record is cleared even after close(), and
        // holders released later no longer count this one.
        const Held was = std::exchange(held, Held{});
        if (!poster_) return;
        for (auto key = was.keys.rbegin(); key != was.keys.rend(); ++key)
            if (!otherHoldsKey(holder, key->second)) poster_->key(key->second, false);
        for (int bit = 0; bit < buttonCount; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if ((was.buttons & mask) != 0 && !otherHoldsButton(holder, mask)) poster_->button(bit + 1, false);
        }
    }

    // The keys this input holds, for any holder. Only those are let go
    // around a key: the XTest device cannot release a key that another
    // device (the local keyboard) holds, and pressing it again afterwards
    // would leave it held by this input.
    KeyboardState keyboardState() {
        KeyboardState state;
        for (const auto& [holder, held] : holders_)
            for (const auto& [keysym, keycode] : held.keys)
                if (keycode >= 0 && keycode < static_cast<int>(state.down.size()))
                    state.down.set(static_cast<std::size_t>(keycode));
        // These bits come from the server, so they can also show modifiers of the local keyboard,
        // which `down` leaves out.
        state.modifiers = poster_->modifiers();
        return state;
    }

    bool otherHoldsKey(int holder, int keycode) const {
        for (const auto& [other, held] : holders_)
            if (other != holder && std::any_of(held.keys.begin(), held.keys.end(),
                                               [&](const auto& k) { return k.second == keycode; }))
                return true;
        return false;
    }

    bool otherHoldsButton(int holder, std::uint8_t mask) const {
        for (const auto& [other, held] : holders_)
            if (other != holder && (held.buttons & mask) != 0) return true;
        return false;
    }

    // Maps `keysym` on a spare key: an empty one while fewer than
    // maxBorrowedKeys are borrowed, else the least recently used borrowed
    // key that nobody holds.
    std::optional<KeyboardMap::Place> borrow(const KeyboardMap& map, std::uint32_t keysym) {
        std::optional<int> keycode;
        const auto spare = map.spareKeycodes();
        if (static_cast<int>(borrowed_.size()) < maxBorrowedKeys && !spare.empty()) {
            keycode = spare.back();
        } else {
            // The list runs from least to most recently used, so the first match is the oldest.
            // Ids start at 0, so -1 matches no holder and the question covers all of them. If each
            // borrowed key is held, nothing is given.
            const auto reusable = std::find_if(borrowed_.begin(), borrowed_.end(),
                                               [&](const auto& b) { return !otherHoldsKey(-1, b.first); });
            if (reusable == borrowed_.end()) return std::nullopt;
            keycode = reusable->first;
            borrowed_.erase(reusable);
        }
        poster_->remapKey(*keycode, keysym);
        // Goes in at the back as the most recently used, also when the key code was just taken
        // from another keysym.
        borrowed_.emplace_back(*keycode, keysym);
        return KeyboardMap::Place{*keycode, 0};
    }

    // A borrowed key just used becomes the most recently used.
    void touchBorrowed(int keycode) {
        const auto entry = std::find_if(borrowed_.begin(), borrowed_.end(),
                                        [&](const auto& b) { return b.first == keycode; });
        // Moves the entry to the end and keeps the others in order: touching 8 in 8, 9, 10 gives
        // 9, 10, 8. A key that is not borrowed changes nothing.
        if (entry != borrowed_.end()) std::rotate(entry, entry + 1, borrowed_.end());
    }

    std::mutex mutex_;
    std::unique_ptr<InputPoster> poster_;
    std::map<int, Held> holders_;
    // Counts up only, so a viewer that left does not share its id with a later one.
    int nextHolder_ = 0;
    // Spare keys mapped for the moment (key code, keysym), least recently
    // used first.
    std::vector<std::pair<int, std::uint32_t>> borrowed_;
};

class XTestInput::ViewerSink final : public InputSink {
  public:
    // hub_ is declared before holder_ and so is set by the time join() is called; keep that order.
    explicit ViewerSink(std::shared_ptr<Hub> hub) : hub_(std::move(hub)), holder_(hub_->join()) {}
    // Dropping the sink lets go of what the viewer still held, so a lost connection leaves no key
    // down.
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
    // Needed because viewers' sinks may keep the Hub alive after the input is gone.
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

} // namespace RemoteFramebufferServer
