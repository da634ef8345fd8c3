#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace RemoteFramebufferServer {

// Mouse event types and buttons as the host's event system numbers them.
namespace MacMouseEvent {
inline constexpr int leftDown = 1, leftUp = 2, rightDown = 3, rightUp = 4, moved = 5, leftDragged = 6,
                     rightDragged = 7, otherDown = 25, otherUp = 26, otherDragged = 27;
inline constexpr int leftButton = 0, rightButton = 1, centreButton = 2;
} // namespace MacMouseEvent

struct MacRect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    bool operator==(const MacRect&) const = default;
};

struct MacPointerAndDisplay {
    double x = 0, y = 0;
    std::optional<MacRect> display;
    bool operator==(const MacPointerAndDisplay&) const = default;
};

// The platform services the keyboard and pointer injector posts through. An
// event that cannot be made is dropped silently. Called with the injector's
// lock held, except `trusted` and `pointerAndDisplay`.
class MacEventPoster {
  public:
    virtual ~MacEventPoster() = default;

    // A key event on a virtual key code, with the shift, control, option,
    // command and caps-lock flags exactly as given, and the text it carries
    // (key code 0 carries any character as its text).
    virtual void postKey(std::uint16_t code, bool down, std::uint64_t flags, const std::optional<std::u16string>& text) = 0;
    virtual void postMouse(int type, double x, double y, int button, std::uint64_t flags) = 0;
    // A scroll in line units: `wheelCount` wheels, the first vertical.
    virtual void postScroll(int wheelCount, int wheel1, int wheel2) = 0;
    // Whether the process may control the computer, without asking.
    virtual bool trusted() = 0;
    // Where the pointer is and the bounds of the display under it.
    virtual std::optional<MacPointerAndDisplay> pointerAndDisplay() = 0;
};

} // namespace RemoteFramebufferServer
