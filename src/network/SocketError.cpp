#include "network/SocketError.h"

#include <cctype>
#include <system_error>

namespace quenmire::network {

SocketError::SocketError(const std::string& failed, int errorNumber) : errorNumber_(errorNumber) {
    // The system's text begins with a capital ("Broken pipe"); log lines are
    // lower-case phrases.
    std::string reason = std::generic_category().message(errorNumber);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    description_ = failed + ": " + reason;
}

} // namespace quenmire::network
