/*
 * Describes the state for logs without revealing a known password: a fixed mark replaces it, even
 * when it is empty, and only an absent one shows as nil.
 */
#include "lifecycle/MacSavedPasswordState.h"

#include "lifecycle/LogDescription.h"

namespace RemoteFramebufferServer {

std::string MacSavedPasswordState::description() const {
    if (const auto* known = std::get_if<Known>(&value)) {
        return "known(" + (known->password ? std::string(LogDescription::hidden) : std::string("nil")) + ")";
    }
    if (const auto* why = std::get_if<StoredPassword::Unreadable>(&value)) {
        return "unreadable(" + LogDescription::nested("StoredPassword.Unreadable", why->description()) + ")";
    }
    return std::holds_alternative<NotRead>(value) ? "notRead" : "reading";
}

} // namespace RemoteFramebufferServer
