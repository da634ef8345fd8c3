/*
 * Runs one turn per wake-up of the listening socket until a cancel, a lost listener or a failed
 * poll, with cancelled_ and the wake event carrying the cancel across threads.
 */
#include "network/AcceptLoop.h"

#include "network/SocketAccept.h"

#include <cerrno>

#include <poll.h>

namespace quenmire::network {

void AcceptLoop::run(int socket, const Turn& turn) {
    bool backingOff = false;
    while (true) {
        pollfd waits[2] = {{wake_.fd(), POLLIN, 0}, {socket, POLLIN, 0}};
        int timeout = backingOff ? static_cast<int>(SocketAccept::retrySeconds * 1000) : -1;
        // While backing off, only the wake event is polled: the socket is still readable and would
        // end the pause at once.
        if (::poll(waits, backingOff ? 1 : 2, timeout) < 0 && errno != EINTR) break;
        if (isCancelled() || waits[0].revents != 0) break;
        int error = turn();
        if (isCancelled() || SocketAccept::isListenerGone(error)) break;
        backingOff = error != 0;
    }
}

void AcceptLoop::cancel() {
    std::lock_guard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    wake_.ring();
}

bool AcceptLoop::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

} // namespace quenmire::network
