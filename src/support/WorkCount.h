#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quenmire::support {

// Counts work that runs on threads nobody joins (sessions, transfers, accept
// loops), so that whoever stops that work can wait until every piece has let
// go of what it holds. A piece is counted while its Hold lives. Any thread;
// made shared (`make()`), since a Hold may outlive whoever made the count.
class WorkCount : public std::enable_shared_from_this<WorkCount> {
  public:
    // Counts one piece of work in from its making to its dropping.
    class Hold {
      public:
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

      private:
        friend class WorkCount;
        explicit Hold(std::shared_ptr<WorkCount> count) : count_(std::move(count)) {}
        std::shared_ptr<WorkCount> count_;
    };

    static std::shared_ptr<WorkCount> make();

    Hold enter();
    // Waits until no piece is counted, at most `seconds`; true when none is.
    bool waitForNone(double seconds);
    int running() const;

  private:
    WorkCount() = default;
    void leave();

    mutable std::mutex lock_;
    std::condition_variable none_;
    int running_ = 0;
};

} // namespace quenmire::support
