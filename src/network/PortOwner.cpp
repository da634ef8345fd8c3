/*
 * Puts what is known of a port's holder into words, leaving out what is not, and compares its name
 * with a program's.
 */
#include "network/PortOwner.h"

#include "support/Unicode.h"

namespace quenmire::network {

namespace {

// No separator leads or trails, and no parts give an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

} // namespace

bool PortOwner::isCopy(const std::string& name) const {
    // Two unknown names must not count as a match.
    if (!processName || name.empty()) return false;
    return support::asciiLowerCased(*processName) == support::asciiLowerCased(name);
}

std::string PortOwner::description() const {
    std::vector<std::string> parts{"process " + std::to_string(processID)};
    if (serviceNames.size() == 1) {
        parts.push_back("service \"" + serviceNames.front() + "\"");
    } else if (serviceNames.size() > 1) {
        std::vector<std::string> quoted;
        for (const auto& service : serviceNames)
            quoted.push_back("\"" + service + "\"");
        parts.push_back("services " + joined(quoted, ", "));
    }
    // With a name the details go in brackets after it; without one they stand alone.
    if (processName && !processName->empty()) return *processName + " (" + joined(parts, "; ") + ")";
    return joined(parts, "; ");
}

} // namespace quenmire::network
