#pragma once

#include <string>

namespace quenmire::rfb {

// The steps of the RFB handshake that a connection may be waiting on, in order.
enum class HandshakeStep {
    protocolVersion,
    securityType,
    challengeResponse,
    clientInit,
};

// What the connection waits for, worded for the log: "its version", "its
// choice of security", "its password", "the start of its session".
std::string description(HandshakeStep step);

// True at the step where a person may be typing the answer (the password).
bool personMayAnswer(HandshakeStep step);

} // namespace quenmire::rfb
