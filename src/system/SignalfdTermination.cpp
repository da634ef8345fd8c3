#include "system/SignalfdTermination.h"

#include "support/StopSignals.h"
#include "support/ThreadName.h"
#include "support/WakeEvent.h"

#include <cerrno>
#include <mutex>

#include <poll.h>
#include <unistd.h>

namespace quenmire::system {

struct SignalfdTermination::Watch {
    support::StopSignals signals;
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
    support::setCurrentThreadName("termination");
    for (;;) {
        pollfd waits[2] = {{signals.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        if (signals.take()) terminationArrived();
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

SignalfdTermination::SignalfdTermination() : watch_(std::make_shared<Watch>()) {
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
