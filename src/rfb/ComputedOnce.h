#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace quenmire::rfb {

// A value that the first caller of `get` computes while later callers wait
// for it, and then all share. A computation that throws passes its error to
// its own caller and leaves the value to the next one. Any thread.
template <typename T> class ComputedOnce {
  public:
    template <typename Compute> const T& get(Compute&& compute) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !computing_; });
        if (value_) return *value_;
        computing_ = true;
        lock.unlock();
        std::optional<T> made;
        try {
            made.emplace(compute());
        } catch (...) {
            lock.lock();
            computing_ = false;
            ready_.notify_all();
            throw;
        }
        lock.lock();
        value_ = std::move(made);
        computing_ = false;
        ready_.notify_all();
        // Set once and never changed again: readable without the lock.
        return *value_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool computing_ = false;
    std::optional<T> value_;
};

} // namespace quenmire::rfb
