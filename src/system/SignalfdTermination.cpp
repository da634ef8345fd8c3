/*
 * Waits for termination signals on a thread of its own, passes the first one to the registered
 * action, and ends the process if what follows misses its deadline. The thread sleeps in poll on
 * the signals and two wake events. Other threads change the shared Watch under its lock: watch
 * must come first for an orderly ending, then endingBegan, with allowEndingStep before each step
 * that needs its own time.
 */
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
    using Clock = std::chrono::steady_clock;

    Watch(Log lines, double seconds) : log(std::move(lines)), takeIn(seconds) {}

    support::StopSignals signals;
    // Rung by the destructor to stop the thread.
    support::WakeEvent stop;
    // Rung when the deadline moved.
    support::WakeEvent moved;
    const Log log;
    const double takeIn;

    std::mutex lock; // guards the fields below
    std::function<void()> onTerminate;
    bool watching = false;
    bool ending = false;
    // The signal taken first, once one was.
    std::optional<std::string> taken;
    // When the process ends without the rest of its ending; none while
    // nothing has asked it to end.
    std::optional<Clock::time_point> deadline;

    void run();
    void terminationArrived(const std::string& name);
    void allow(double seconds);
    // Ends the process once its deadline has passed; whether it had.
    bool endIfOverdue();
};

void SignalfdTermination::Watch::run() {
    support::setCurrentThreadName("termination");
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard guard(lock);
            if (deadline) {
                // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on a zero
                // timeout. A deadline already past gives 0, because poll takes a negative timeout
                // as endless.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
        }
        pollfd waits[3] = {{signals.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}, {moved.fd(), POLLIN, 0}};
        if (poll(waits, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        // Left undrained, the event would stay readable and poll would return at once every time.
        if (waits[2].revents != 0) moved.drain();
        if (auto name = signals.take()) terminationArrived(*name);
        endIfOverdue();
    }
}

void SignalfdTermination::Watch::terminationArrived(const std::string& name) {
    std::function<void()> action;
    {
        std::lock_guard guard(lock);
        if (!watching) _exit(0);
        if (ending || taken) support::StopSignals::endAtOnce(name);
        taken = name;
        // Copied so that it runs without the lock, which watch, endingBegan and allowEndingStep
        // take. It runs on the thread that checks the deadline, so it has to return promptly.
        action = onTerminate;
        deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(takeIn));
    }
    // Said here, for the main thread may be slow to say anything.
    if (log) log("ending on " + name);
    if (action) action();
}

// Replaces the deadline instead of adding to it: with a signal at 0 s and a limit of 1 s, allowing
// 3 s at 0.4 s moves the end to 3.4 s. The ring makes poll work out its timeout again.
void SignalfdTermination::Watch::allow(double seconds) {
    {
        std::lock_guard guard(lock);
        deadline = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    moved.ring();
}

bool SignalfdTermination::Watch::endIfOverdue() {
    bool began = false;
    std::string name;
    {
        std::lock_guard guard(lock);
        // Checked anew because poll also wakes for other reasons, and the deadline may have moved
        // meanwhile.
        if (!deadline || Clock::now() < *deadline) return false;
        began = ending;
        name = taken.value_or("the ending");
    }
    if (log)
        log(began ? "a step of the ending took too long (the X display may not be answering): ending without "
                    "the rest"
                  : "the run did not begin to end within " + std::to_string(static_cast<int>(takeIn)) +
                        " s of " + name + " (the X display may not be answering): ending without its steps");
    _exit(0);
}

SignalfdTermination::SignalfdTermination() : SignalfdTermination(nullptr) {}

SignalfdTermination::SignalfdTermination(Log log, double takeIn)
    : watch_(std::make_shared<Watch>(std::move(log), takeIn)) {
    thread_ = std::thread([watch = watch_] { watch->run(); });
}

// Joining waits for a running onTerminate, so the action must not destroy this object itself.
SignalfdTermination::~SignalfdTermination() {
    watch_->stop.ring();
    thread_.join();
}

void SignalfdTermination::watch(std::function<void()> onTerminate) {
    std::lock_guard guard(watch_->lock);
    watch_->onTerminate = std::move(onTerminate);
    watch_->watching = true;
}

// Leaves the deadline as it is: after a signal, the first limit keeps running until
// allowEndingStep replaces it.
void SignalfdTermination::endingBegan() {
    std::lock_guard guard(watch_->lock);
    watch_->ending = true;
}

void SignalfdTermination::allowEndingStep(double seconds) {
    watch_->allow(seconds);
}

} // namespace quenmire::system
