#pragma once

#include <optional>
#include <string>

namespace quenmire::support {

// This computer's name as the kernel has it (gethostname), with anything
// that is not UTF-8 repaired; none when it cannot be read or is empty. Any
// thread; the answer may change between calls when the name is changed.
std::optional<std::string> hostName();

} // namespace quenmire::support
