/*
 * Classifies an interface by lowercasing its name and trying the prefix lists in turn; the
 * reported hardware kind counts only when no list matches, so a matching name overrides it.
 */
#include "editions/macos/MacInterfaceKind.h"

#include "network/InterfaceNamePatterns.h"
#include "support/Unicode.h"

#include <array>

namespace quenmire::macos {

using network::InterfaceNamePatterns::startsWithAny;
using network::InterfaceNamePatterns::startsWithNumbered;

using Kind = network::InterfaceAddress::Kind;
using network::InterfaceNamePatterns::startsWithAny;
using network::InterfaceNamePatterns::startsWithNumbered;

Kind macInterfaceKind(std::string_view name, std::optional<Kind> hardware) {
    static constexpr std::array<std::string_view, 7> tunnels{"utun", "ipsec", "ppp", "gif",
                                                             "stf",  "tun",   "tap"};
    static constexpr std::array<std::string_view, 6> virtuals{"bridge", "vmenet", "vnic",
                                                              "vmnet",  "feth",   "awdl"};
    static constexpr std::array<std::string_view, 3> numberedVirtuals{"llw", "nan", "ap"};
    // The lists are written in lower case, so UTUN3 has to become utun3 before it can match.
    std::string lower = support::asciiLowerCased(name);
    if (startsWithAny(lower, tunnels)) return Kind::tunnel;
    if (startsWithAny(lower, virtuals)) return Kind::virtual_;
    if (startsWithNumbered(lower, numberedVirtuals)) return Kind::virtual_;
    // en0 matches none of the lists and takes the hardware kind; when none was reported it becomes
    // other.
    return hardware.value_or(Kind::other);
}

} // namespace quenmire::macos
