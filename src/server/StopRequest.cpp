/*
 * Gathers stop signals and failures from other threads into one blocking wait, using descriptors
 * that `poll` can watch together. A failure is queued first and the wake event rung after. Once a
 * stop is under way, a second thread can take over the signals.
 */
#include "server/StopRequest.h"

#include <cerrno>
#include <system_error>

#include <poll.h>

namespace quenmire::server {

StopRequest::StopRequest() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe_);
}

StopRequest::~StopRequest() {
    if (watch_.joinable()) {
        // The watch thread uses this object's members, so it must have ended before they are
        // destroyed.
        stopWatching_.ring();
        watch_.join();
    }
    sigaction(SIGPIPE, &previousPipe_, nullptr);
}

void StopRequest::endAtOnceOnAnotherSignal() {
    if (watch_.joinable()) return;
    watch_ = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {stopWatching_.fd(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (auto name = signals_.take()) support::StopSignals::endAtOnce(*name);
        }
    });
}

StopRequest::Reason StopRequest::wait() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            // Queued failures are looked at before polling, so one raised before `wait` is
            // reported, and ahead of a pending signal.
            if (!failures_.empty()) {
                Failure failure{std::move(failures_.front())};
                failures_.pop_front();
                return failure;
            }
        }
        pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "could not wait for a stop request");
        }
        if (fds[0].revents & POLLIN) {
            if (auto name = signals_.take()) return Signal{std::move(*name)};
        }
        // Draining comes before the queue is read again, so a failure pushed in between rings anew
        // and is not missed.
        if (fds[1].revents & POLLIN) wake_.drain();
    }
}

void StopRequest::fail(const std::string& why) {
    {
        std::lock_guard guard(lock_);
        failures_.push_back(why);
    }
    wake_.ring();
}

} // namespace quenmire::server
