#include "support/HostName.h"

#include "support/Unicode.h"

#include <climits>
#include <cstring>

#include <unistd.h>

namespace quenmire::support {

std::optional<std::string> hostName() {
    // One byte more than the longest name, so the text always ends in a
    // zero even where a long name is cut short without one.
    char name[HOST_NAME_MAX + 2] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return repairedUTF8(std::string(name, ::strnlen(name, sizeof name)));
}

} // namespace quenmire::support
