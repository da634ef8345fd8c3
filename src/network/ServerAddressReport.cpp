/*
 * Filters out repeated readings and has ServerAddressText word the rest.
 */
#include "network/ServerAddressReport.h"

#include "network/ServerAddressText.h"

namespace quenmire::network {

std::optional<std::string> ServerAddressReport::line(const ServerAddressReading& reading) {
    if (last && *last == reading) return std::nullopt;
    // Taken before `last` is set, or the first line would claim a change.
    const bool changed = last.has_value();
    last = reading;
    return ServerAddressText::logLine(reading, changed);
}

} // namespace quenmire::network
