#include "editions/LinuxCommand.h"
#include "editions/LinuxServerRun.h"
#include "editions/MemoryReturn.h"
#include "editions/LinuxServerMode.h"
#include "editions/ServerLog.h"
#include "editions/StopRequest.h"
#include "linux/AvahiAdvertiser.h"
#include "linux/X11DesktopPlatform.h"
#include "network/FileTransferCredential.h"

#include <memory>
#include <string>
#include <vector>

using namespace RemoteFramebufferServer;

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread keeps to the bound.
    MemoryReturn::boundArenas();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    LinuxVardrelOptions options(arguments);
    Console console;
    Environment environment = processEnvironment();
    if (auto status = LinuxCommand::run(options, console, environment)) return *status;

    // Before any thread starts, so that every thread leaves the stop signals to it.
    StopRequest stop;
    auto log = std::make_shared<ServerLog>(console.errors);
    std::string host = LinuxServerRun::hostName();

    LinuxServerRun::Setup setup;
    setup.environment = environment;
    setup.log = [log](const std::string& line) { log->line(line); };
    const std::string name = VNCAuth::FileTransferCredential::serverName(host);
    setup.desktop = LinuxServerMode::desktop(std::get<LinuxVardrelOptions::Server>(options.mode), name,
                                             X11DesktopPlatform::make(environment, name, setup.log));
    setup.host = host;
    setup.makeAdvertiser = [log = setup.log] { return std::make_shared<AvahiAdvertiser>(log); };
    setup.onFailure = [&stop](const std::string& why) { stop.fail(why); };
    LinuxServerRun run(std::move(setup));
    return run.serve(stop);
}
