#pragma once

#include <map>
#include <string>

namespace Support {

// A process environment as decisions take it: names to values.
using Environment = std::map<std::string, std::string>;

} // namespace Support
