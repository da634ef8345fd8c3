/*
 * Replays the host's key, mouse and scroll events as keysyms and RFB pointer states on one input
 * sink. postKey() remembers which keysym each code typed, so that the release matches its press.
 * postMouse() keeps the position and button mask that postScroll() builds on, since a scroll
 * carries neither. The three posting methods take the same lock, which also keeps the several sink
 * calls of one event together.
 */
#include "linux/X11EventPoster.h"

#include "linux/X11Connection.h"
#include "linux/X11Error.h"
#include "linux/X11HostKeys.h"
#include "linux/X11KeyboardMap.h"
#include "linux/X11Pointer.h"
#include "mac-host/MacKeyMap.h"

#include <X11/Xlib.h>

#include <cmath>

namespace RemoteFramebufferServer {

namespace {

// The keysym of a character's text: Latin-1 keysyms for Latin-1, else the
// Unicode keysym.
std::uint32_t keysymOfText(const std::u16string& text) {
    char32_t scalar = text.empty() ? 0 : text[0];
    // Two units are joined as a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, hence keysym 0x101F600. For other lengths only the first unit counts.
    if (text.size() == 2) scalar = 0x10000 + ((static_cast<char32_t>(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00);
    if ((scalar >= 0x20 && scalar <= 0x7E) || (scalar >= 0xA0 && scalar <= 0xFF)) return scalar;
    return 0x1000000 + scalar;
}

// Pairs a modifier's bit in the event flags with the keysym pressed for it when no held key
// supplies it.
struct FlagKey {
    std::uint64_t flag;
    std::uint32_t keysym;
};
constexpr FlagKey flagKeys[] = {{0x20000, 0xFFE1}, {0x40000, 0xFFE3}, {0x80000, 0xFFE9}, {0x100000, 0xFFEB}};

// Buttons other than left and right all share the middle button's bit.
int rfbBit(int button) {
    switch (button) {
    case MacMouseEvent::leftButton: return 0x01;
    case MacMouseEvent::rightButton: return 0x04;
    default: return 0x02;
    }
}

} // namespace

// sink_ is made from input_, not from the moved-from parameter, and relies on input_ being
// declared before it.
X11EventPoster::X11EventPoster(std::shared_ptr<X11Connection> connection, std::shared_ptr<XTestInput> input)
    : connection_(std::move(connection)), input_(std::move(input)), sink_(input_->forViewer()) {}

// Fixed keys come from the table; others take the first, unshifted column of the server's map. The
// map is read anew on each such call, so a changed layout applies to the next key.
std::optional<std::uint32_t> X11EventPoster::keysymOf(std::uint16_t code) {
    if (auto keysym = X11HostKeys::fixedKeysym(code)) return keysym;
    const auto keycode = X11HostKeys::keycode(code);
    if (!keycode) return std::nullopt;
    try {
        const std::uint32_t keysym = connection_->use(readKeyboardMap).keysym(*keycode, 0);
        if (keysym != KeyboardMap::noSymbol) return keysym;
    } catch (const X11Lost&) {
    }
    return std::nullopt;
}

void X11EventPoster::postKey(std::uint16_t code, bool down, std::uint64_t flags,
                             const std::optional<std::u16string>& text) {
    std::lock_guard guard(lock_);
    if (!down) {
        // A release lets go of what its press typed, whatever it carries.
        const auto held = heldKeys_.find(code);
        // A code with no recorded press is worked out from the event itself, so its release is
        // still sent on.
        const auto keysym = held != heldKeys_.end() ? std::optional(held->second)
                                                     : (text ? std::optional(keysymOfText(*text)) : keysymOf(code));
        if (held != heldKeys_.end()) heldKeys_.erase(held);
        if (!keysym) return;
        if (MacKeyMap::modifiers().contains(*keysym)) heldModifiers_.erase(*keysym);
        sink_->key(*keysym, false);
        return;
    }
    const auto keysym = text ? std::optional(keysymOfText(*text)) : keysymOf(code);
    if (!keysym) return;
    // Held modifiers are stored by keysym, so with the left and right key of one kind both down,
    // releasing one leaves the other in force.
    if (MacKeyMap::modifiers().contains(*keysym)) {
        heldModifiers_.insert(*keysym);
        heldKeys_[code] = *keysym;
        sink_->key(*keysym, true);
        return;
    }
    // Text carries its own level: XTestInput presses Shift and level 3 as
    // the keysym needs. Other keys get the modifiers the flags ask for.
    std::vector<std::uint32_t> pressed;
    if (!text)
        for (const FlagKey& modifier : flagKeys) {
            bool held = false;
            // at() cannot throw here, as only keysyms found in modifiers() are ever inserted.
            for (std::uint32_t keysymHeld : heldModifiers_)
                held = held || MacKeyMap::flag(MacKeyMap::modifiers().at(keysymHeld).modifier) == modifier.flag;
            if ((flags & modifier.flag) && !held) {
                sink_->key(modifier.keysym, true);
                pressed.push_back(modifier.keysym);
            }
        }
    // The table holds one keysym per code. If a repeat types another one, say "A" after "a", the
    // first is released now, since no later release would name it.
    if (auto previous = heldKeys_.find(code); previous != heldKeys_.end() && previous->second != *keysym)
        sink_->key(previous->second, false);
    heldKeys_[code] = *keysym;
    sink_->key(*keysym, true);
    // The added modifiers go up right after the press, in reverse order, without waiting for the
    // key's own release.
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) sink_->key(*it, false);
}

void X11EventPoster::postMouse(int type, double x, double y, int button, std::uint64_t) {
    std::lock_guard guard(lock_);
    using namespace MacMouseEvent;
    // Halves round away from zero, so 10.5 becomes 11.
    x_ = static_cast<int>(std::lround(x));
    y_ = static_cast<int>(std::lround(y));
    const int bit = rfbBit(button);
    // Moves and drags match neither test and send the new position with the mask unchanged. With
    // 0x05 held, a left up leaves 0x04.
    if (type == leftDown || type == rightDown || type == otherDown) buttons_ = static_cast<std::uint8_t>(buttons_ | bit);
    if (type == leftUp || type == rightUp || type == otherUp) buttons_ = static_cast<std::uint8_t>(buttons_ & ~bit);
    sink_->pointer(x_, y_, buttons_);
}

void X11EventPoster::postScroll(int wheelCount, int wheel1, int wheel2) {
    std::lock_guard guard(lock_);
    // Only the sign matters below: each call gives one wheel click, however large the value.
    const int value = wheelCount == 1 ? wheel1 : wheel2;
    if (value == 0) return;
    const std::uint8_t bit = wheelCount == 1 ? (value > 0 ? 0x08 : 0x10) : (value > 0 ? 0x20 : 0x40);
    // Held buttons stay in both states: with 0x01 down, a positive single wheel sends 0x09 and
    // then 0x01.
    sink_->pointer(x_, y_, static_cast<std::uint8_t>(buttons_ | bit));
    sink_->pointer(x_, y_, buttons_);
}

// Asks the server and not x_ and y_, so it needs no lock and also sees movement that was not
// posted here.
std::optional<MacPointerAndDisplay> X11EventPoster::pointerAndDisplay() {
    try {
        return connection_->use([](Display* display) -> std::optional<MacPointerAndDisplay> {
            const std::optional<X11Pointer> pointer = queryPointer(display);
            if (!pointer) return std::nullopt;
            const int screen = DefaultScreen(display);
            return MacPointerAndDisplay{static_cast<double>(pointer->x), static_cast<double>(pointer->y),
                                        MacRect{0, 0, static_cast<double>(DisplayWidth(display, screen)),
                                                static_cast<double>(DisplayHeight(display, screen))}};
        });
    } catch (const X11Lost&) {
        return std::nullopt;
    }
}

} // namespace RemoteFramebufferServer
