/*
 * Builds the log text of an event by testing the variant's alternatives in turn, a failed event
 * nesting its failure's own text.
 */
#include "network/ListenerEvent.h"

namespace quenmire::network {

std::string ListenerFailure::description() const {
    if (const auto* other = std::get_if<Other>(&value)) return "other(" + other->text + ")";
    return "portInUse";
}

std::string ListenerEvent::description() const {
    if (const auto* listening = std::get_if<Listening>(&value))
        return "listening(port: " + std::to_string(listening->port) + ")";
    if (const auto* waiting = std::get_if<Waiting>(&value)) return "waiting(reason: " + waiting->reason + ")";
    // Failed is the one alternative left by now.
    return "failed(" + std::get<Failed>(value).failure.description() + ")";
}

} // namespace quenmire::network
