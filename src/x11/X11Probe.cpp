/*
 * Parses a display name, makes one setup exchange with the server there and sorts the result into
 * an outcome; `accept` is consulted last, and only for a local server that answered.
 */
#include "x11/X11Probe.h"

#include "x11/X11DisplayAddress.h"
#include "x11/X11Handshake.h"

namespace quenmire::x11 {

using desktop::X11ProbeOutcome;

X11ProbeOutcome X11Probe::probe(const std::string& display, const std::optional<X11Authority>& authority,
                                const Accept& accept, double answerSeconds) {
    const auto address = X11DisplayAddress::of(display);
    // A name of no known form leads nowhere.
    if (!address) return {X11ProbeOutcome::Unreachable{}};
    const auto tried = X11Handshake::exchange(*address, authority, answerSeconds);
    switch (tried.answer) {
    case X11Handshake::Answer::unreachable:
        return {X11ProbeOutcome::Unreachable{}};
    case X11Handshake::Answer::silent:
        return {X11ProbeOutcome::Silent{}};
    case X11Handshake::Answer::accepted:
    case X11Handshake::Answer::refused:
        break;
    }
    // Checked before `accept`, so that a server on another host is reported as remote whatever the
    // caller's rule would say.
    if (!address->isLocal()) return {X11ProbeOutcome::Remote{}};
    if (accept(tried.owner)) return {X11ProbeOutcome::Answered{tried.owner}};
    return {X11ProbeOutcome::Declined{tried.owner}};
}

} // namespace quenmire::x11
