#pragma once

#include "desktop/LinuxDesktopSessionInputs.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace LinuxTests {

// What the fake logind and the fake user service manager answer. The test
// fills it in before the fake starts; the fake's thread only reads it.
struct FakeDesktop {
    struct LogindSession {
        quenmire::desktop::LinuxDesktopSession::Session session;
        std::string userName;
        // False: listed by ListSessions, but its object is gone (the
        // session ended in between).
        bool served = true;
        // logind's LockedHint: the session's screen is locked.
        bool lockedHint = false;
    };

    // Whether org.freedesktop.login1 is on the bus at all.
    bool logind = true;
    std::vector<LogindSession> sessions;

    // Whether org.freedesktop.systemd1 is on the bus at all.
    bool manager = true;
    std::vector<std::string> managerEnvironment;
    // True: the manager's Environment property is a single string, not a
    // list of strings.
    bool managerEnvironmentMistyped = false;
    // The process that GetUnitByPID finds in `unitPath`; any other is in no
    // unit.
    pid_t servicePID = 0;
    std::string unitPath = "/org/freedesktop/systemd1/unit/quenmire_2dserver_2eservice";
    // False: the unit is a scope, with no Service interface.
    bool unitIsService = true;
    std::vector<std::string> unitEnvironment;
    std::vector<std::string> unitUnsetEnvironment;
};

// Serves a FakeDesktop on a bus, as logind and the user's service manager
// would, from a thread of its own. The names are owned, and the objects
// served, when the constructor returns; the destructor stops the thread.
//
// Used from the test's thread.
class FakeDesktopBus {
  public:
    FakeDesktopBus(const std::string& address, std::shared_ptr<const FakeDesktop> desktop);
    ~FakeDesktopBus();
    FakeDesktopBus(const FakeDesktopBus&) = delete;
    FakeDesktopBus& operator=(const FakeDesktopBus&) = delete;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

} // namespace LinuxTests
