#include "unwired/MDNS.h"

namespace quenmire::unwired::MDNS {

std::string sanitizeHostLabel(std::string_view name) {
    // Working on bytes is working on scalars here: in UTF-8 an ASCII byte is
    // only ever an ASCII character, and every byte of a longer character is
    // dropped just as the character is.
    std::string label;
    for (char c : name) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit) {
            label += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
            if (!label.empty() && label.back() != '-') label += '-';
        }
    }
    while (!label.empty() && label.back() == '-')
        label.pop_back();
    return label.empty() ? std::string(defaultLabel) : label;
}

} // namespace quenmire::unwired::MDNS
