#include "support/Environment.h"

#include <unistd.h>

namespace quenmire::support {

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string line(*entry);
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // The first value of a name that appears twice is the one getenv gives.
        environment.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return environment;
}

} // namespace quenmire::support
