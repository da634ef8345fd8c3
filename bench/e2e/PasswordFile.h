#pragma once

#include <string>

namespace EndToEndBench {

// The first line of the file that bench/e2e/run writes the servers' password
// into; empty when there is none.
std::string readPassword(const std::string& path);

} // namespace EndToEndBench
