#include "x11/X11DisplayAddress.h"

#include <charconv>

namespace quenmire::x11 {

std::vector<std::string> X11DisplayAddress::socketNames(const std::string& folder) const {
    const std::string file = folder + "/X" + std::to_string(number);
    return {std::string(1, '\0') + file, file};
}

std::optional<X11DisplayAddress> X11DisplayAddress::parse(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    X11DisplayAddress address;
    address.host = display.substr(0, colon);
    // "host::0" is DECnet, which nobody serves any more.
    if (!address.host.empty() && address.host.back() == ':') return std::nullopt;
    if (address.host == "unix") address.host.clear();
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);

    std::string rest = display.substr(colon + 1);
    if (const auto dot = rest.find('.'); dot != std::string::npos) {
        const std::string screen = rest.substr(dot + 1);
        if (screen.empty() || screen.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        rest.resize(dot);
    }
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), address.number);
    if (error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    if (address.number > 65535 - firstTCPPort) return std::nullopt;
    return address;
}

} // namespace quenmire::x11
