#pragma once

#include "support/WakeEvent.h"

#include <functional>
#include <mutex>

namespace quenmire::network {

// How both listeners take connections off their listening sockets: on a
// thread of the owner's, the loop waits (poll) until the socket has a
// connection waiting or the loop is cancelled, then runs one turn, which
// accepts. A turn that could not accept for want of something (descriptors,
// memory) leaves the connection waiting and the socket readable, so the loop
// then waits SocketAccept::retrySeconds for a cancel alone before the next
// turn. It ends when cancelled or when a turn reports that the listening
// socket is gone (SocketAccept::isListenerGone).
//
// run() on one thread, once; cancel() from any thread, any number of times,
// before, during or after run().
class AcceptLoop {
  public:
    // One turn: accepts at most one connection and returns the accept()
    // error that the loop must act on (0: none; wait for the next one).
    using Turn = std::function<int()>;

    AcceptLoop() = default;
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    void run(int socket, const Turn& turn);
    void cancel();
    bool isCancelled() const;

  private:
    // Rung by cancel(); unopened when no eventfd could be made, and then a
    // cancel is seen at the next turn or pause at the latest.
    const support::WakeEvent wake_{std::nothrow};
    mutable std::mutex lock_; // guards cancelled_
    bool cancelled_ = false;
};

} // namespace quenmire::network
