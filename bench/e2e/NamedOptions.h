#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace EndToEndBench {

// Reads a command line of "--name value" pairs, handing each to `take`, which
// returns false for a name it does not know. A name without a value or one
// that `take` does not know goes to `fail`, which must not return.
void readNamedOptions(int argc, char** argv,
                      const std::function<bool(std::string_view, const std::string&)>& take,
                      const std::function<void(const std::string&)>& fail);

} // namespace EndToEndBench
