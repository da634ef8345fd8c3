#pragma once

#include "system/SdBus.h"
#include "tray/AppLog.h"
#include "tray/RunningCopies.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenmire::system {

// The running copies of the tray application, found through a well-known
// name on the user's session bus.
//
// Every copy asks for the name with queueing and without letting anyone
// replace it, so the first copy owns it and later copies wait in the
// owner's queue: the other copies are the queue's members other than this
// one whose connections the bus says belong to `user` (anyone on the bus
// may queue for the name). Each copy serves the object "/" + `name` with '.' turned into '/'
// and the interface `name`, whose methods "handOver" (no arguments) and
// "showPanel" (the asking copy's startup identity, a string) are the two
// requests between copies. A request is called on
// each other copy by its unique name and waited for, at most 2 seconds a
// copy: the asking copy stays on the bus until the other has checked who
// asks, even when it ends right after asking. A request is carried out
// only when the bus says that the caller's connection belongs to `user`
// (this process's effective user in the program); any other is refused,
// answered with AccessDenied and logged.
//
// The constructor opens two connections through `open`: one served by a
// thread of this object's own, which calls the observers, and one for the
// questions and requests that callers make, used under a lock. It throws
// BusError when the bus cannot be reached or the name cannot be asked for
// (std::system_error when the process is out of descriptors).
// The destructor gives the name back before it returns, so a copy counted
// afterwards is never this one.
//
// Threads: every member may be called from any thread; the observers are
// called on the serving thread, never with a lock held.
class SessionBusCopies final : public tray::RunningCopies {
  public:
    SessionBusCopies(const BusOpener& open, std::string name, std::shared_ptr<tray::AppLog> log,
                     std::uint32_t user);
    ~SessionBusCopies() override;
    SessionBusCopies(const SessionBusCopies&) = delete;
    SessionBusCopies& operator=(const SessionBusCopies&) = delete;

    int otherCopies() override;
    void postHandOver() override;
    void postShowPanel(const tray::StartupIdentity& from) override;
    void observe(std::function<void()> onHandOver,
                 std::function<void(const tray::StartupIdentity&)> onShowPanel) override;

  private:
    struct Serving;

    // The unique names of the other copies; throws BusError. With
    // callsLock_ held.
    std::vector<std::string> othersLocked();
    // Posts `method` to every other copy, with its one argument where it
    // has one; a copy that has gone in between is passed over.
    void post(const char* method, const std::optional<std::string>& argument);
    // Calls `method` of `copy` with `argument`, or without it where the copy
    // is of an earlier install that takes none. With callsLock_ held.
    void callWithArgument(const BusObject& copy, const char* method, const std::string& argument);

    std::shared_ptr<Serving> serving_;
    std::thread thread_;

    std::mutex callsLock_; // guards calls_
    SdBus calls_;
};

} // namespace quenmire::system
