#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

// Numbers on the wire. RFB and the file drop send every number wider than a
// byte big-endian, most significant byte first; these read and write them
// for every message of both, so that no message spells out its own shifts.
// The width is always named (`read<std::uint16_t>`), never deduced from the
// value's type, so a wider variable cannot widen a field by accident.
namespace quenmire::rfb::BigEndian {

// The `Number` whose bytes begin at `at`; the caller has checked that
// sizeof(Number) bytes are there.
template <std::unsigned_integral Number>
constexpr Number read(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    Number value = 0;
    for (std::size_t i = 0; i < sizeof(Number); ++i)
        value = static_cast<Number>(value << 8 | bytes[at + i]);
    return value;
}

template <std::unsigned_integral Number>
void append(std::vector<std::uint8_t>& out, std::type_identity_t<Number> value) {
    for (std::size_t i = sizeof(Number); i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <std::unsigned_integral Number> std::vector<std::uint8_t> bytes(std::type_identity_t<Number> value) {
    std::vector<std::uint8_t> out;
    out.reserve(sizeof(Number));
    append<Number>(out, value);
    return out;
}

} // namespace quenmire::rfb::BigEndian
