/*
 * Words each handshake step for the log and picks out the one a person may answer.
 */
#include "rfb/HandshakeStep.h"

namespace quenmire::rfb {

std::string description(HandshakeStep step) {
    switch (step) {
    case HandshakeStep::protocolVersion:
        return "its version";
    case HandshakeStep::securityType:
        return "its choice of security";
    case HandshakeStep::challengeResponse:
        return "its password";
    case HandshakeStep::clientInit:
        return "the start of its session";
    }
    // Reached only by a value that is none of the enumerators.
    return "its handshake";
}

bool personMayAnswer(HandshakeStep step) {
    return step == HandshakeStep::challengeResponse;
}

} // namespace quenmire::rfb
