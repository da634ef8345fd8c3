#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quenmire::sharing {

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

} // namespace quenmire::sharing
