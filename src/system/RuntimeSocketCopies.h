#pragma once

#include "support/Clock.h"
#include "tray/AppLog.h"
#include "tray/RunningCopies.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quenmire::system {

// The running copies of the tray application where no session bus runs:
// each copy listens on a Unix socket of its own in `folder` (a folder of
// the user's runtime folder, made with mode 0700 when missing).
//
// A copy's socket is bound under a hidden name and given its real name
// only once it listens, so a socket under a real name that refuses
// connections belongs to a copy that ended without tidying up and is
// removed. The other copies are the sockets that accept a connection from a
// process of `user`; a request is "handOver", or "showPanel" followed by a
// space and the asking copy's startup identity where it has one, sent over
// a connection of its own. Both ends check the other's credentials
// (SO_PEERCRED): a request from a process of another user is refused and
// logged, and a socket served by another user is neither counted nor sent
// anything.
//
// The constructor throws RuntimeSocketCopies::Unavailable when the socket
// cannot be set up (std::system_error when the process is out of
// descriptors); the destructor stops the serving thread and removes
// the socket.
//
// The folder is used only when it is a folder of this process's user that
// no other user may write: the copies trust the sockets they find there and
// remove those that refuse connections, and only sockets are ever asked or
// removed. A refused request, and a connection that could not be taken for
// want of descriptors (the loop then backs off as the listeners do), is
// logged at most once every 10 seconds of `clock` (monotonic seconds).
//
// Threads: every member may be called from any thread; the observers are
// called on the serving thread, never with a lock held.
class RuntimeSocketCopies final : public tray::RunningCopies {
  public:
    class Unavailable : public std::runtime_error {
      public:
        explicit Unavailable(const std::string& why) : std::runtime_error(why) {}
        std::string description() const { return what(); }
    };

    RuntimeSocketCopies(std::string folder, std::shared_ptr<tray::AppLog> log, std::uint32_t user,
                        support::Clock clock = support::uptimeSeconds);
    ~RuntimeSocketCopies() override;
    RuntimeSocketCopies(const RuntimeSocketCopies&) = delete;
    RuntimeSocketCopies& operator=(const RuntimeSocketCopies&) = delete;

    int otherCopies() override;
    void postHandOver() override;
    void postShowPanel(const tray::StartupIdentity& from) override;
    void observe(std::function<void()> onHandOver,
                 std::function<void(const tray::StartupIdentity&)> onShowPanel) override;

  private:
    struct Serving;
    // Sends `request` to every other copy.
    void post(const std::string& request);

    std::shared_ptr<Serving> serving_;
    std::thread thread_;
};

} // namespace quenmire::system
