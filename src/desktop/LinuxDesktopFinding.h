#pragma once

#include <optional>
#include <string>
#include <variant>

namespace quenmire::desktop {

namespace LinuxDesktopSession {

// What the Linux server found to share, with the source of the answer in
// words, so that it can explain itself when it does not share. A value.
struct Finding {
    // Share this X display. `authority`, `desktop` and `configHome` are the
    // values of XAUTHORITY, XDG_CURRENT_DESKTOP and XDG_CONFIG_HOME that the
    // process must adopt to open it; each is absent when nothing changes.
    struct X11 {
        std::string display;
        std::string from;
        std::optional<std::string> authority;
        std::optional<std::string> desktop;
        std::optional<std::string> configHome;
        bool operator==(const X11&) const = default;
    };
    // The desktop is a Wayland (or Mir) session; not shared.
    struct Wayland {
        std::string from;
        bool operator==(const Wayland&) const = default;
    };
    // No X11 desktop to share; `why` says why.
    struct NoDisplay {
        std::string why;
        bool operator==(const NoDisplay&) const = default;
    };
    // An X display was found but could not be opened (the sharer's finding,
    // never the finder's).
    struct Unopened {
        std::string display;
        std::string from;
        bool operator==(const Unopened&) const = default;
    };

    // An X display was opened, but its screen cannot be captured (the
    // sharer's finding); `why` says what it lacks.
    struct Uncapturable {
        std::string display;
        std::string from;
        std::string why;
        bool operator==(const Uncapturable&) const = default;
    };

    std::variant<X11, Wayland, NoDisplay, Unopened, Uncapturable> value;

    // The one-line refusal that viewers are sent; none for an X11 finding.
    std::optional<std::string> refusal() const;
    // The advice for the log; none for an X11 finding.
    std::optional<std::string> advice() const;
    // True for an X11 finding whose display came from a DISPLAY variable
    // rather than from logind (its `from` begins with "DISPLAY").
    bool displayFromEnvironment() const;

    // The log form: the case name and its fields in parentheses.
    std::string description() const;
    bool operator==(const Finding&) const = default;
};

} // namespace LinuxDesktopSession

} // namespace quenmire::desktop
