#pragma once

#include "network/ListenerEvent.h"
#include "support/JobQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::sharing {

// The RFB listener of one share attempt as the sharing host drives it:
// started once on the host's queue, stopped once or more. The production one
// is a RfbListener (SharingParts); tests drive the host through fakes.
//
// The callbacks are set before `start()`; `onListenerEvent` and
// `onViewerCountChanged` may be called on the queue given to `start()` (a
// fake may call them from `start()` itself). A listener that has been
// stopped never listens again: `start()` after `stop()` throws.
class ShareListener {
  public:
    virtual ~ShareListener() = default;

    // Makes the listener on `port` (0: any free port); the outcome arrives
    // through `onListenerEvent`. Throws when no listener can be made.
    virtual void start(std::uint16_t port, std::shared_ptr<support::JobQueue> queue) = 0;
    // Ends listening and every viewer connection, and releases held input.
    virtual void stop() = 0;
    // The port actually bound; none before it is bound and after stop().
    virtual std::optional<std::uint16_t> boundPort() const = 0;

    // One log line of the listener.
    std::function<void(const std::string& line)> onState;
    // The number of viewers past their handshake.
    std::function<void(int count)> onViewerCountChanged;
    // The listener became ready, waits, or failed.
    std::function<void(const network::ListenerEvent& event)> onListenerEvent;
};

} // namespace quenmire::sharing
