#include "server/StopRequest.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quenmire::server {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

StopRequest::StopRequest() {
    sigset_t set = stopSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, &previousMask_); error != 0)
        throw std::system_error(error, std::generic_category(), "could not block SIGTERM and SIGINT");
    signals_ = support::FileDescriptor(signalfd(-1, &set, SFD_CLOEXEC));
    wake_ = support::FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!signals_.isOpen() || !wake_.isOpen()) {
        int error = errno;
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        errno = error;
        throwSystemError("could not open a descriptor for stop requests");
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe_);
}

StopRequest::~StopRequest() {
    sigaction(SIGPIPE, &previousPipe_, nullptr);
    signals_.reset();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

StopRequest::Reason StopRequest::wait() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!failures_.empty()) {
                Failure failure{std::move(failures_.front())};
                failures_.pop_front();
                return failure;
            }
        }
        pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throwSystemError("could not wait for a stop request");
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            ssize_t got = read(signals_.get(), &info, sizeof info);
            if (got == static_cast<ssize_t>(sizeof info))
                return Signal{info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"};
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t rings = 0;
            ssize_t ignored = read(wake_.get(), &rings, sizeof rings);
            (void)ignored;
        }
    }
}

void StopRequest::fail(const std::string& why) {
    {
        std::lock_guard guard(lock_);
        failures_.push_back(why);
    }
    std::uint64_t one = 1;
    ssize_t ignored = write(wake_.get(), &one, sizeof one);
    (void)ignored;
}

} // namespace quenmire::server
