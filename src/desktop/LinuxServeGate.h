#pragma once

#include <mutex>
#include <utility>

namespace quenmire::desktop {

// The lock that keeps handing over a desktop, and serving a refusal, from
// racing with the server's stop: once `stop` has begun, no `commit` body
// runs, and a stop never runs in the middle of one.
//
// Shared (std::shared_ptr) by the sharer and the stop path; any thread.
class LinuxServeGate {
  public:
    LinuxServeGate() = default;
    LinuxServeGate(const LinuxServeGate&) = delete;
    LinuxServeGate& operator=(const LinuxServeGate&) = delete;

    bool isStopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    // Runs `body` under the lock unless stopping; true when it ran.
    template <typename Body> bool commit(Body&& body) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        std::forward<Body>(body)();
        return true;
    }

    // Marks the gate stopping and runs `body` under the lock; its result.
    template <typename Body> decltype(auto) stop(Body&& body) {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        return std::forward<Body>(body)();
    }

  private:
    mutable std::mutex mutex_;
    bool stopping_ = false;
};

} // namespace quenmire::desktop
