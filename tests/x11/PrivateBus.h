#pragma once

#include "TemporaryFolder.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace LinuxTests {

// A D-Bus daemon of the test's own, listening on a socket in a temporary
// folder, with service files only for the services given (any other name
// nobody owns is never started) and a policy that lets every connection own
// any name and call anything. It is stopped when the object goes.
//
// Used from the test's thread.
class PrivateBus {
  public:
    // A service that the bus starts when a client first calls its name.
    struct Activatable {
        std::string name;
        // The service file's Exec line: the program's absolute path and
        // its arguments.
        std::string command;
    };

    // Who may connect: the test's own user, as on a session bus, or any
    // user (for tests that meet a process of another user on the bus).
    enum class Users { thisOne, anyone };

    explicit PrivateBus(const std::vector<Activatable>& services = {}, Users users = Users::thisOne);

    // gnome-keyring-daemon as the Secret Service, started by the bus with
    // its keyrings under `home` (which must hold an owner-only "run"
    // folder): it finds none there and, with no prompter on the bus, can
    // make none, so it answers but keeps nothing. It ends with the bus, and
    // after two minutes at the latest.
    static Activatable emptyKeyring(const std::string& home);
    // The same daemon with a default keyring, made at its start and
    // unlocked with the password `keyringPassword`.
    static Activatable unlockedKeyring(const std::string& home, const std::string& keyringPassword);
    // The keyring's prompter, which shows the keyring's questions (a
    // password for a new keyring, an unlock) as windows on `display`.
    static Activatable keyringPrompter(const std::string& home, const std::string& display,
                                       const std::string& authority);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The address that clients connect to ("unix:path=…,guid=…").
    const std::string& address() const { return address_; }

  private:
    TestSupport::TemporaryFolder folder_;
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace LinuxTests
