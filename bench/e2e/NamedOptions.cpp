/*
 * Walks argv two entries at a time and leaves the meaning of each name to a callback, so a program
 * can try the shared server options first and its own names after a false.
 */
#include "NamedOptions.h"

#include <cstdlib>

namespace EndToEndBench {

void readNamedOptions(int argc, char** argv,
                      const std::function<bool(std::string_view, const std::string&)>& take,
                      const std::function<void(const std::string&)>& fail) {
    for (int i = 1; i < argc; i += 2) {
        std::string_view name = argv[i];
        // With argc 4, i reaches 3 and argv[4] holds no value, so the last name is reported.
        if (i + 1 >= argc)
            fail(std::string(name) + " needs a value");
        else if (!take(name, argv[i + 1]))
            fail("no option " + std::string(name));
    }
}

bool takeServerOption(ServerOptions& options, std::string_view name, const std::string& value) {
    if (name == "--port")
        options.port = std::atoi(value.c_str());
    else if (name == "--password-file")
        options.passwordFile = value;
    else if (name == "--server-pid")
        options.serverPid = std::atoi(value.c_str());
    else
        return false;
    return true;
}

} // namespace EndToEndBench
