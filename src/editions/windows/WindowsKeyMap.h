#pragma once

#include <cstdint>
#include <optional>

namespace quenmire::windows {

// The modifier groups of X keysyms, as the Windows edition sorts them for
// the Windows keys it types.
namespace WindowsKeyMap {

enum class Modifier { shift, control, alt, altGr, superKey };

// The group of a modifier keysym; none for every other key, Caps_Lock,
// Shift_Lock and the Hyper keys included. The right Alt key is `altGr`.
std::optional<Modifier> modifier(std::uint32_t keysym);

} // namespace WindowsKeyMap

} // namespace quenmire::windows
