#include "password/CheckedLength.h"

#include "rfb/auth/VNCAuthResponse.h"
#include "support/Unicode.h"

#include <algorithm>

namespace quenmire::password::CheckedLength {

using support::graphemeClusters;

namespace {

// How many of the characters of `password` the key holds whole.
std::size_t whole(std::string_view password) {
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (const std::string& character : graphemeClusters(password)) {
        bytes += character.size();
        if (bytes > rfb::VNCAuthResponse::keyBytes) break;
        ++count;
    }
    return count;
}

} // namespace

std::optional<std::string> notice(std::string_view password) {
    if (password.size() <= rfb::VNCAuthResponse::keyBytes) return std::nullopt;
    // A character longer than the key is still the only one checked.
    const std::size_t count = std::max<std::size_t>(whole(password), 1);
    if (count == 1) return "Viewers check only the first character of this password.";
    return "Viewers check only the first " + std::to_string(count) + " characters of this password.";
}

} // namespace quenmire::password::CheckedLength
