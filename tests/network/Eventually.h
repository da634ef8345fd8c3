#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// Waits until `condition` holds, for at most `bound`; true when it did.
// For results that another thread brings about, never to let time pass.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds bound = std::chrono::seconds(10)) {
    auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lines that several threads hand in.
class Lines {
  public:
    void add(const std::string& line) {
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }
    std::vector<std::string> all() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool has(const std::string& line) const {
        std::lock_guard guard(lock_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    int count(const std::string& prefix) const {
        std::lock_guard guard(lock_);
        return static_cast<int>(std::count_if(
            lines_.begin(), lines_.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace TestSupport
