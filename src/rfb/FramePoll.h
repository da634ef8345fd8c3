#pragma once

#include "rfb/FrameBuffer.h"
#include "rfb/FrameGeneration.h"
#include "support/Clock.h"
#include "support/JobQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::rfb {

// Gives a source that can only be asked for a frame a change counter: the
// last captured frame is served from a cache for `interval` seconds, each
// new capture is compared byte for byte with the previous one, and a change
// advances the poll's FrameGeneration. A look loop captures on its own only
// while some session watches the generation, and captures at most once per
// interval however many sessions ask.
//
// Owned by a shared_ptr (see `make`); the poll holds its generation, the
// generation its look loop, and the loop holds both only weakly, so dropping
// the poll frees all three.
//
// A capture may throw (a display that has gone away). A look of the loop
// that fails counts as a change, so that the watching sessions look
// themselves and end with the failure; the loop goes on while they watch.
//
// Threads: `frame()` may be called from any thread; the capture runs under
// the poll's lock, so two callers never capture at once and the second gets
// the first one's frame. Watchers run without the lock.
class FramePoll {
  public:
    using Capture = std::function<FrameBuffer()>;

    // A poll whose look loop runs on a serial queue of its own named `label`.
    // `interval` must be a finite number of seconds, not negative (else
    // std::invalid_argument); `clock` is monotonic.
    static std::shared_ptr<FramePoll> make(double interval, const std::string& label, Capture capture,
                                           support::Clock clock = support::uptimeSeconds);
    // A poll whose look loop runs on `queue`, which must run one job at a time.
    static std::shared_ptr<FramePoll> make(double interval, std::shared_ptr<support::JobQueue> queue,
                                           Capture capture, support::Clock clock);

    FramePoll(const FramePoll&) = delete;
    FramePoll& operator=(const FramePoll&) = delete;

    // The current frame: the cached one while it is younger than the
    // interval, else a new capture. The first capture is not a change.
    // Throws what the capture throws, leaving the cache as it was.
    FrameBuffer frame();

    const std::shared_ptr<FrameGeneration>& generation() const { return generation_; }
    double interval() const { return interval_; }

  private:
    FramePoll(double interval, Capture capture, support::Clock clock);
    static std::shared_ptr<FramePoll> attach(std::shared_ptr<FramePoll> poll,
                                             std::shared_ptr<support::JobQueue> queue);

    const std::shared_ptr<FrameGeneration> generation_;
    const double interval_;
    const Capture capture_;
    const support::Clock clock_;

    std::mutex mutex_;
    std::optional<FrameBuffer> last_;
    double lastAt_ = 0;
};

} // namespace quenmire::rfb
