/*
 * Turns hexadecimal text into bytes for tests, throwing std::invalid_argument on a bad character
 * or an unpaired digit.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Bytes from hexadecimal text ("0E86CECE"); spaces are ignored.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    std::vector<std::uint8_t> out;
    // The first digit of a pair waits here, and -1 means none is waiting. Spaces are skipped even
    // inside a pair, so "0 E" gives 14, from 0 * 16 + 14.
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        if (high < 0) {
            high = digit(c);
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit(c)));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("an odd number of hexadecimal digits");
    return out;
}

} // namespace TestSupport
