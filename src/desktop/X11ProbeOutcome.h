#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::desktop {

// What probing an X display found. `owner` is the user that owns the X
// server, none when unknown. A value.
struct X11ProbeOutcome {
    // An X server answered and may be shared.
    struct Answered {
        std::optional<std::uint32_t> owner;
        bool operator==(const Answered&) const = default;
    };
    // An X server answered, and sharing it was turned down.
    struct Declined {
        std::optional<std::uint32_t> owner;
        bool operator==(const Declined&) const = default;
    };
    // No answer from the display.
    struct Silent {
        bool operator==(const Silent&) const = default;
    };
    // Nothing is listening at the display.
    struct Unreachable {
        bool operator==(const Unreachable&) const = default;
    };
    // The display's X server is on another host.
    struct Remote {
        bool operator==(const Remote&) const = default;
    };

    std::variant<Answered, Declined, Silent, Unreachable, Remote> value;

    // The log form: "answered(1000)", "declined(none)", "silent".
    std::string description() const;
    bool operator==(const X11ProbeOutcome&) const = default;
};

} // namespace quenmire::desktop
