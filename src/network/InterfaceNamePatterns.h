#pragma once

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>

namespace quenmire::network {

// The pattern tests that the tables of interface kinds are written in, this
// system's by name and the other editions' by their platforms' names and
// texts. Pure; any thread.
namespace InterfaceNamePatterns {

inline bool startsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

inline bool containsAny(std::string_view text, std::span<const std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// One of `prefixes` followed by a digit, as in ap1 or bond0 (but not apple0).
inline bool startsWithNumbered(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) {
        return text.starts_with(p) && text.size() > p.size() &&
               std::isdigit(static_cast<unsigned char>(text[p.size()])) != 0;
    });
}

} // namespace InterfaceNamePatterns

} // namespace quenmire::network
