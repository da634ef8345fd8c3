#pragma once

// Neither program uses this: Avahi names the host itself; this is the rule for a label of our own.

#include <string>
#include <string_view>

namespace quenmire::unwired::MDNS {

// The label used when a computer's name leaves nothing usable.
inline constexpr std::string_view defaultLabel = "quenmire-server";

// A computer name made into a DNS host label: ASCII letters and digits kept
// and lower-cased, runs of blanks, "-", "." and "_" made one "-" (none at
// either end), everything else dropped; "quenmire-server" when nothing is
// left. Pure; any thread.
std::string sanitizeHostLabel(std::string_view name);

} // namespace quenmire::unwired::MDNS
