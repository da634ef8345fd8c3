#pragma once

#include "rfb/FrameGeneration.h"

#include <memory>
#include <optional>
#include <utility>

namespace quenmire::rfb {

// One watcher on a FrameGeneration for as long as a wait lasts: started at
// most once, removed by `stop()` or, on every other way out of the wait
// (an error included), by the destructor. A plain owner used by the one
// thread that waits; the watcher itself runs on whichever thread advances
// the generation.
class FrameWatch {
  public:
    FrameWatch() = default;
    ~FrameWatch() { stop(); }

    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    bool watching() const { return token_.has_value(); }

    // Registers `watcher` on `generation` (which starts a polled source's
    // look loop). Does nothing when a watcher is already registered.
    void start(std::shared_ptr<FrameGeneration> generation, FrameGeneration::Watcher watcher) {
        if (watching()) return;
        generation_ = std::move(generation);
        token_ = generation_->addWatcher(std::move(watcher));
    }

    void stop() {
        if (!token_) return;
        generation_->removeWatcher(*std::exchange(token_, std::nullopt));
        generation_.reset();
    }

  private:
    std::shared_ptr<FrameGeneration> generation_;
    std::optional<FrameGeneration::Token> token_;
};

} // namespace quenmire::rfb
