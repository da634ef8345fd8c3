#include "editions/LinuxCommand.h"

#include <string>
#include <vector>

using namespace RemoteFramebufferServer;

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    LinuxVardrelOptions options(arguments);
    Console console;
    if (auto status = LinuxCommand::run(options, console, processEnvironment())) return *status;
    Console::write(console.errors, "quenmire-server: sharing is not built yet; nothing was started\n");
    return 2;
}
