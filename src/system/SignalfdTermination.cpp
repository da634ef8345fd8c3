#include "system/SignalfdTermination.h"

#include "support/FileDescriptor.h"
#include "support/ThreadName.h"
#include "support/WakeEvent.h"

#include <cerrno>
#include <mutex>
#include <system_error>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quenmire::system {

namespace {

// SIGTERM from the session or the service manager, SIGINT from Ctrl+C and
// SIGHUP from a terminal that closed: each ends the run in order.
sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void throwSystemError(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

struct SignalfdTermination::Watch {
    support::FileDescriptor signals;
    // Rung by the destructor to stop the thread.
    support::WakeEvent stop;

    std::mutex lock; // guards onTerminate and ending
    std::function<void()> onTerminate;
    bool watching = false;
    bool ending = false;

    void run();
    void terminationArrived();
};

void SignalfdTermination::Watch::run() {
    support::setCurrentThreadName("com.quenmirelabs.viewer.server.termination");
    for (;;) {
        pollfd waits[2] = {{signals.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        signalfd_siginfo info{};
        ssize_t got = read(signals.get(), &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info)) terminationArrived();
    }
}

void SignalfdTermination::Watch::terminationArrived() {
    std::function<void()> action;
    {
        std::lock_guard guard(lock);
        if (!watching || ending) _exit(0);
        action = onTerminate;
    }
    if (action) action();
}

void SignalfdTermination::blockBeforeThreads() {
    sigset_t set = endingSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throwSystemError(error, "could not block SIGTERM, SIGINT and SIGHUP");
}

SignalfdTermination::SignalfdTermination() : watch_(std::make_shared<Watch>()) {
    blockBeforeThreads();
    sigset_t set = endingSignals();
    watch_->signals = support::FileDescriptor(signalfd(-1, &set, SFD_CLOEXEC));
    if (!watch_->signals.isOpen())
        throwSystemError(errno, "could not open a signalfd for SIGTERM, SIGINT and SIGHUP");
    thread_ = std::thread([watch = watch_] { watch->run(); });
}

SignalfdTermination::~SignalfdTermination() {
    watch_->stop.ring();
    thread_.join();
}

void SignalfdTermination::watch(std::function<void()> onTerminate) {
    std::lock_guard guard(watch_->lock);
    watch_->onTerminate = std::move(onTerminate);
    watch_->watching = true;
}

void SignalfdTermination::endingBegan() {
    std::lock_guard guard(watch_->lock);
    watch_->ending = true;
}

} // namespace quenmire::system
