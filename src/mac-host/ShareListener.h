#pragma once

#include "network/ListenerEvent.h"
#include "support/JobQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace RemoteFramebufferServer {

// The RFB listener of one share attempt as the sharing host drives it:
// started once on the host's queue, stopped once or more. The production one
// is a BonjourServer (SharingParts); tests drive the host through fakes.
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
    virtual void start(std::uint16_t port, std::shared_ptr<Support::JobQueue> queue) = 0;
    // Ends listening and every viewer connection, and releases held input.
    virtual void stop() = 0;
    // The port actually bound; none before it is bound and after stop().
    virtual std::optional<std::uint16_t> boundPort() const = 0;

    // One log line of the listener.
    std::function<void(const std::string& line)> onState;
    // The number of viewers past their handshake.
    std::function<void(int count)> onViewerCountChanged;
    // The listener became ready, waits, or failed.
    std::function<void(const ListenerEvent& event)> onListenerEvent;
};

// The file-drop receiver of one share attempt. The production one is a
// FileTransferServer (SharingParts).
//
// The callbacks are set before `start()`. A receiver that has been stopped
// never accepts again: `start()` after `stop()` opens nothing.
class ShareReceiver {
  public:
    virtual ~ShareReceiver() = default;

    // Opens the listening socket; throws PortInUseError when the port is
    // taken, another error for any other failure.
    virtual void start(std::uint16_t port) = 0;
    // Closes the listening socket and ends every open transfer.
    virtual void stop() = 0;
    // The port of the open listening socket; none when it is closed.
    virtual std::optional<std::uint16_t> boundPort() const = 0;

    // One log line of the receiver.
    std::function<void(const std::string& line)> onState;
    // The saved path of each file received and kept.
    std::function<void(const std::string& path)> onReceived;
};

} // namespace RemoteFramebufferServer
