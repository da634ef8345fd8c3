#pragma once

#include <optional>
#include <string>
#include <string_view>

// VNC Authentication keys a password by its first 8 bytes: a viewer that
// gives a password sharing those bytes is let in, whatever follows. Both
// programs say so where a person sets a longer one, in the same words. Pure
// functions; any thread may call them.
namespace quenmire::password::CheckedLength {

// The line that says how much of `password` viewers check, for one longer
// than the key; none for one that fits whole.
std::optional<std::string> notice(std::string_view password);

} // namespace quenmire::password::CheckedLength
