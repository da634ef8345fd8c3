#pragma once

#include "TemporaryFolder.h"

#include <string>

#include <sys/types.h>

namespace LinuxTests {

// A D-Bus daemon of the test's own, listening on a socket in a temporary
// folder, with no service files (a name nobody owns is never started) and a
// policy that lets every connection own any name and call anything. It is
// stopped when the object goes.
//
// Used from the test's thread.
class PrivateBus {
  public:
    // Who may connect: the test's own user, as on a session bus, or any
    // user (for tests that meet a process of another user on the bus).
    enum class Users { thisOne, anyone };

    explicit PrivateBus(Users users = Users::thisOne);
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
