#pragma once

#include "desktop/X11ProbeOutcome.h"
#include "x11/X11Authority.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quenmire::x11 {

// Looks whether an X server answers at a display and who owns it, without
// ever hanging: the setup is made by hand and waited for at most
// `answerSeconds` (see X11Handshake).
//
// The owner is the user at the other end of the display's local socket
// (its peer credentials); a display on another host (a TCP one) has none,
// and is `remote` once something answers there. A server that answers, even
// to refuse the cookie, is `answered` or `declined` as `accept` decides:
// whether the cookie works is for opening the display to find out.
//
// Threads: any thread; it keeps no state.
struct X11Probe {
    using Accept = std::function<bool(std::optional<std::uint32_t> owner)>;

    static desktop::X11ProbeOutcome probe(const std::string& display,
                                          const std::optional<X11Authority>& authority, const Accept& accept,
                                          double answerSeconds = 5.0);
};

} // namespace quenmire::x11
