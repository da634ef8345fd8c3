#pragma once

#include "tray/MainLoop.h"

#include <functional>
#include <memory>
#include <utility>

namespace quenmire::tray {

// The controller's way onto the main loop, shared by each of its parts: work
// handed over runs only while the controller still exists, and keeps it
// alive while it runs, so a part may hand over work that uses itself.
//
// post and after may be called from any thread; the check is made on the
// main thread, when the work runs. A `guarded` callback is called on the
// main thread.
class ControllerLoop {
  public:
    ControllerLoop(std::shared_ptr<MainLoop> loop, std::weak_ptr<const void> owner)
        : loop_(std::move(loop)), owner_(std::move(owner)) {}

    // `work` as a callback that does nothing once the controller is gone.
    template <class Work> auto guarded(Work work) const {
        return [owner = owner_, work = std::move(work)](auto&&... arguments) {
            if (auto alive = owner.lock()) work(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    void post(std::function<void()> work) const { loop_->post(guarded(std::move(work))); }
    void after(double seconds, std::function<void()> work) const {
        loop_->after(seconds, guarded(std::move(work)));
    }

  private:
    const std::shared_ptr<MainLoop> loop_;
    const std::weak_ptr<const void> owner_;
};

} // namespace quenmire::tray
