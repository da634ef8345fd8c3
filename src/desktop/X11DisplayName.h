#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenmire::desktop {

// An X display name, "[host]:display[.screen]" (":0", "unix:1.0",
// "localhost:10.0", "[::1]:2"), split as the X libraries split it: the host
// is everything before the last colon, the display runs from there to the
// first dot, and the screen is the rest. The one reading of display names:
// matching logind's display with DISPLAY, the cookie an Xauthority file
// holds for a display, and where a connection goes all start from it, each
// asking only as much of a name as it needs.
//
// A value; the functions are pure, and any thread may call them.
struct X11DisplayName {
    // Empty for this computer's sockets (no host, or "unix"); otherwise as
    // written, an IPv6 address with its brackets.
    std::string host;
    // The text between the last colon and the first dot after it: decimal
    // digits in a well-formed name.
    std::string display;
    // The text after that dot; none without a dot.
    std::optional<std::string> screen;

    bool operator==(const X11DisplayName&) const = default;

    // Any text with a colon splits; none for text without one.
    static std::optional<X11DisplayName> parse(const std::string& text);

    // `text` without its screen and with "unix" left out, so that two names
    // of one display compare equal ("unix:0.0" gives ":0", "localhost:10.0"
    // gives "localhost:10"); text without a colon is given back as it is.
    static std::string normalized(const std::string& text);

    bool isLocal() const { return host.empty(); }

    // The display number, when the display is decimal digits (leading zeros
    // allowed) of a value that a 64-bit signed integer holds; none otherwise.
    std::optional<std::int64_t> number() const;

    // Whether the name is the whole of one that an X client connects to: a
    // display number, digits after a dot, and no DECnet "host::display",
    // which nobody serves any more.
    bool isWellFormed() const;

    // The host as a network address: an IPv6 address without its brackets.
    std::string address() const;
};

} // namespace quenmire::desktop
