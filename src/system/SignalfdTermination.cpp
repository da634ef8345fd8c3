#include "system/SignalfdTermination.h"

#include "support/StopSignals.h"
#include "support/ThreadName.h"
#include "support/WakeEvent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace quenmire::system {

struct SignalfdTermination::Watch {
    Watch(Log lines, double seconds) : log(std::move(lines)), takeIn(seconds) {}

    support::StopSignals signals;
    // Rung by the destructor to stop the thread.
    support::WakeEvent stop;
    const Log log;
    const double takeIn;

    std::mutex lock; // guards the fields below
    std::function<void()> onTerminate;
    bool watching = false;
    bool ending = false;
    // The signal taken first, once one was.
    std::optional<std::string> taken;

    void run();
    void terminationArrived(const std::string& name);
    // The ending has not begun within `takeIn` of the first signal.
    void notTakenIn();
};

void SignalfdTermination::Watch::run() {
    support::setCurrentThreadName("termination");
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd waits[2] = {{signals.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        const int ready = poll(waits, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        if (ready == 0 && deadline) {
            notTakenIn();
            deadline.reset();
            continue;
        }
        if (auto name = signals.take()) {
            const bool first = [&] {
                std::lock_guard guard(lock);
                return !taken && watching && !ending;
            }();
            terminationArrived(*name);
            if (first)
                deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(takeIn));
        }
    }
}

void SignalfdTermination::Watch::terminationArrived(const std::string& name) {
    std::function<void()> action;
    {
        std::lock_guard guard(lock);
        if (!watching) _exit(0);
        if (ending || taken) support::StopSignals::endAtOnce(name);
        taken = name;
        action = onTerminate;
    }
    // Said here, for the main thread may be slow to say anything.
    if (log) log("ending on " + name);
    if (action) action();
}

void SignalfdTermination::Watch::notTakenIn() {
    std::string name;
    {
        std::lock_guard guard(lock);
        if (ending) return;
        name = taken.value_or("SIGTERM");
    }
    if (log)
        log("the run did not begin to end within " + std::to_string(static_cast<int>(takeIn)) + " s of " +
            name + " (the X display may not be answering): ending without its steps");
    _exit(0);
}

SignalfdTermination::SignalfdTermination() : SignalfdTermination(nullptr) {}

SignalfdTermination::SignalfdTermination(Log log, double takeIn)
    : watch_(std::make_shared<Watch>(std::move(log), takeIn)) {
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
