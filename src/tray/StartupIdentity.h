#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenmire::tray {

// What a copy started by a person hands to the running copy with its
// request to show the panel: the startup identity its launcher gave it
// (DESKTOP_STARTUP_ID), or, where none was given, one made of the X
// server's time as the copy started.
//
// Window managers that prevent focus stealing make a window active only
// when asked with a time no older than the person's last action. The time
// a startup identity ends with ("_TIME" and the server time in decimal) is
// that of the action that started the copy, so the running copy asks with
// it rather than with the time of the last event it saw itself, which may
// be older than the person's last action.
struct StartupIdentity {
    // Empty: none.
    std::string text;

    // The longest identity taken from another process.
    static constexpr std::size_t longest = 200;

    // `text` as an identity, since it comes from another process: an empty
    // one when it is longer than `longest` or holds anything but printable
    // ASCII other than a space, a double quote or a backslash (the
    // characters the desktop's startup messages would have to quote).
    static StartupIdentity checked(std::string_view text);
    // One made for this process (its `process` number) at the X server's
    // time `serverTime`.
    static StartupIdentity madeAt(std::uint32_t serverTime, long process);

    bool empty() const { return text.empty(); }
    // The server time after its last "_TIME"; none where it has none.
    std::optional<std::uint32_t> time() const;

    bool operator==(const StartupIdentity&) const = default;
};

} // namespace quenmire::tray
