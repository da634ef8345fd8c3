#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ProgramTests {

// A session manager of the test's own, speaking the X session management
// protocol over a local socket only: a program started with `address()` as
// its SESSION_MANAGER registers with it, and `endSession()` tells every
// registered client to die, as a desktop does at logout.
//
// Made and destroyed on the test's thread; the protocol runs on a thread of
// its own. `registered`, `waitForClient` and `endSession` may be called from
// any thread.
class SessionManager {
  public:
    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    const std::string& address() const { return address_; }
    // Waits, for up to `limit`, until a client has registered and saved
    // itself once, as a new client must.
    bool waitForClient(std::chrono::seconds limit) const;
    void endSession();

    struct State;

  private:
    void run();

    std::shared_ptr<State> state_;
    std::string address_;
    std::thread thread_;
};

} // namespace ProgramTests
