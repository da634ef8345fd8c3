#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace EndToEndBench {

// Reads a command line of "--name value" pairs, handing each to `take`, which
// returns false for a name it does not know. A name without a value or one
// that `take` does not know goes to `fail`, which must not return.
void readNamedOptions(int argc, char** argv,
                      const std::function<bool(std::string_view, const std::string&)>& take,
                      const std::function<void(const std::string&)>& fail);

// The options that name the server a viewer of the benchmark watches.
struct ServerOptions {
    int port = 5900;
    // The password, on the file's first line.
    std::string passwordFile;
    // The server's process, whose CPU time and memory are read.
    pid_t serverPid = 0;
};

// Takes --port, --password-file or --server-pid into `options`; false for
// any other name.
bool takeServerOption(ServerOptions& options, std::string_view name, const std::string& value);

} // namespace EndToEndBench
