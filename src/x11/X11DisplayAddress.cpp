/*
 * Turns a display name into an address, and a local address into the socket names to try.
 */
#include "x11/X11DisplayAddress.h"

#include "desktop/X11DisplayName.h"

namespace quenmire::x11 {

std::vector<std::string> X11DisplayAddress::socketNames(const std::string& folder) const {
    const std::string file = folder + "/X" + std::to_string(number);
    return {std::string(1, '\0') + file, file};
}

std::optional<X11DisplayAddress> X11DisplayAddress::of(const std::string& display) {
    const auto name = desktop::X11DisplayName::parse(display);
    if (!name || !name->isWellFormed()) return std::nullopt;
    const auto number = name->number();
    // The largest display number let through is 59535, which gives port 65535, the last one TCP
    // has.
    if (!number || *number > 65535 - firstTCPPort) return std::nullopt;
    return X11DisplayAddress{name->address(), static_cast<int>(*number)};
}

} // namespace quenmire::x11
