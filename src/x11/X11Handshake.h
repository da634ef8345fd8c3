#pragma once

#include "x11/X11Authority.h"
#include "x11/X11DisplayAddress.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quenmire::x11 {

// One X11 connection setup, made by hand so that it is bounded in time:
// connect to the display's socket, send the setup request with the cookie,
// and wait at most a given time for the first byte of the server's answer.
// Xlib's own XOpenDisplay waits for ever on a server that accepts and never
// answers; opening goes through this first.
//
// Threads: `exchange` may be called from any thread; it keeps no state.
struct X11Handshake {
    enum class Answer {
        // The server accepted the setup.
        accepted,
        // The server answered and turned the setup down (usually the cookie).
        refused,
        // Something accepted the connection and never answered in time.
        silent,
        // Nothing is listening there.
        unreachable,
    };

    struct Result {
        Answer answer = Answer::unreachable;
        // The server's reason for a refusal, or what failed.
        std::string reason;
        // The user owning the peer of a local socket; none for TCP.
        std::optional<std::uint32_t> owner;
        bool operator==(const Result&) const = default;
    };

    // `seconds` bounds the connect and the wait for the answer together.
    static Result exchange(const X11DisplayAddress& address, const std::optional<X11Authority>& authority,
                           double seconds);

    // The user owning the peer of a connected local socket; none for any
    // other kind of socket or when the system does not say.
    static std::optional<std::uint32_t> peerOwner(int socket);
};

} // namespace quenmire::x11
