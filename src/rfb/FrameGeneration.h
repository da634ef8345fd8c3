#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quenmire::rfb {

class FramePoller;

// A counter of frame changes with watchers. A frame source calls `advance()`
// for each new frame (a clipboard, for each new text); a session with nothing
// to send registers a watcher that wakes it, and removes it once woken.
//
// Watchers are copied out and called after the lock is released, on the
// thread that advanced the counter, so a watcher may take other locks and
// call back into the generation. For the same reason a watcher can still run
// after `removeWatcher` has returned: a watcher must hold what it touches
// through shared (or weak) ownership, never through a raw pointer or a
// reference to something its owner may destroy.
//
// Threads: every member may be called from any thread. Owned by a
// shared_ptr, shared by one source and every session that watches it.
class FrameGeneration {
  public:
    using Watcher = std::function<void()>;
    // Tokens are handed out as 1, 2, 3, ...
    using Token = std::int64_t;

    // Frame changes so far; wraps to 0 after 2^64 - 1.
    std::uint64_t current() const;

    // Counts one frame change and calls every watcher, in no defined order.
    void advance();

    // Registers `watcher` until `removeWatcher` with the returned token; it is
    // called at every change until then. Starts the look loop of a polled
    // source.
    Token addWatcher(Watcher watcher);

    // An unknown token does nothing.
    void removeWatcher(Token token);

    std::size_t watcherCount() const;

    // The look loop that a new watcher starts; set once by FramePoll.
    void setPoller(std::shared_ptr<FramePoller> poller);

  private:
    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::map<Token, Watcher> watchers_;
    Token lastToken_ = 0;
    std::shared_ptr<FramePoller> poller_;
};

} // namespace quenmire::rfb
