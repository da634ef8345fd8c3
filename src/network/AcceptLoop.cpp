#include "network/AcceptLoop.h"

#include "network/SocketAccept.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quenmire::network {

AcceptLoop::AcceptLoop() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AcceptLoop::~AcceptLoop() {
    if (wake_ >= 0) ::close(wake_);
}

void AcceptLoop::run(int socket, const Turn& turn) {
    bool backingOff = false;
    while (true) {
        pollfd waits[2] = {{wake_, POLLIN, 0}, {socket, POLLIN, 0}};
        int timeout = backingOff ? static_cast<int>(SocketAccept::retrySeconds * 1000) : -1;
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
    if (wake_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    }
}

bool AcceptLoop::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

} // namespace quenmire::network
