#pragma once

#include <cstdint>
#include <span>

namespace quenmire::rfb {

// True when `a` and `b` hold the same bytes. The time taken depends on the
// lengths only, never on where the bytes differ: every byte pair is compared
// and there is no early exit, so a wrong answer to a challenge tells nothing
// about how close it came. Byte strings of different lengths are unequal
// (the lengths are not secret). Any thread may call it.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace quenmire::rfb
