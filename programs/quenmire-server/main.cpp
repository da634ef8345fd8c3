/*
 * Starts the server program. A command line that LinuxCommand can answer by itself ends there with
 * its status; otherwise main gathers the log, the desktop and an advertiser factory into one Setup
 * and hands it to LinuxServerRun, whose serve gives the exit status. The StopRequest joins the two
 * sides: the run's failure callback reports into it, and serve is given the same object.
 */
#include "network/FileTransferCredential.h"
#include "server/LinuxCommand.h"
#include "server/LinuxServerMode.h"
#include "server/LinuxServerRun.h"
#include "server/ProgramCommand.h"
#include "server/ServerLog.h"
#include "server/StopRequest.h"
#include "sharing/MemoryReturn.h"
#include "system/AvahiAdvertiser.h"
#include "system/StartedByUserManager.h"
#include "system/X11DesktopPlatform.h"

#include <memory>
#include <string>
#include <vector>

using quenmire::server::CommandLine;
using quenmire::server::LinuxServerRun;
using quenmire::server::ServerLog;
using quenmire::server::StopRequest;
using quenmire::sharing::MemoryReturn;
using quenmire::support::Console;
using quenmire::support::Environment;
using quenmire::support::processEnvironment;
using quenmire::system::AvahiAdvertiser;

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread keeps to the bound.
    MemoryReturn::boundArenas();
    // With argc at 0 both ends of the range are argv, so the list is empty rather than a range
    // that runs backwards.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine options(arguments);
    Console console;
    Environment environment = processEnvironment();
    if (auto status = quenmire::server::LinuxCommand::run(options, console, environment)) return *status;

    // Before any thread starts, so that every thread leaves the stop signals to it.
    StopRequest stop;
    // Its words name the way to run this very copy, which scripts/run
    // leaves off PATH.
    auto log = std::make_shared<ServerLog>(console.errors,
                                           quenmire::server::ProgramCommand::ofThisProgram(environment));
    std::string host = LinuxServerRun::hostName();

    LinuxServerRun::Setup setup;
    setup.environment = environment;
    setup.log = [log](const std::string& line) { log->line(line); };
    const std::string name = quenmire::network::FileTransferCredential::serverName(host);
    // std::get throws unless the mode is Server, so this relies on LinuxCommand::run having
    // returned a status for every other mode.
    setup.desktop = quenmire::server::LinuxServerMode::desktop(
        std::get<CommandLine::Server>(options.mode), name,
        quenmire::system::X11DesktopPlatform::make(environment, name, setup.log));
    setup.host = host;
    setup.startedByUserManager = quenmire::system::startedByUserManager(environment);
    // Captures its own copy of the log function, because setup is moved from below.
    setup.makeAdvertiser = [log = setup.log] { return std::make_shared<AvahiAdvertiser>(log); };
    // Holds stop by reference, which is sound because stop is declared before run and so outlives
    // it.
    setup.onFailure = [&stop](const std::string& why) { stop.fail(why); };
    LinuxServerRun run(std::move(setup));
    return run.serve(stop);
}
