#pragma once

#include "rfb/HandshakeStep.h"

namespace quenmire::rfb {

// How long a connection may take for the handshake, in seconds: for each
// step, for the password step (where a person types), and for the whole.
struct HandshakeDeadlines {
    double step = 10;
    double password = 120;
    double whole = 120;

    static const HandshakeDeadlines standard;

    // `password` for the challenge's answer, `step` for every other step.
    double seconds(HandshakeStep forStep) const {
        return forStep == HandshakeStep::challengeResponse ? password : step;
    }

    bool operator==(const HandshakeDeadlines&) const = default;
};

inline const HandshakeDeadlines HandshakeDeadlines::standard{.step = 10, .password = 120, .whole = 120};

} // namespace quenmire::rfb
