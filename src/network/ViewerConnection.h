#pragma once

#include "rfb/ByteStream.h"
#include "rfb/PeerAddress.h"

#include <memory>
#include <optional>

namespace quenmire::network {

// One accepted viewer connection as the RFB listener sets it up: who is on
// the other end, the byte stream its session runs over, the one handshake
// deadline armed on it, and the way to end it.
//
// Every member may be called from any thread. `cancel()` only ends the
// connection (blocked reads and writes on other threads fail at once); what
// the connection holds goes when its last owner lets it go.
class ViewerConnection {
  public:
    virtual ~ViewerConnection() = default;

    // The remote address; none when it is not an IP address.
    virtual std::optional<rfb::PeerAddress> peer() const = 0;
    // The session's byte stream: the same object on every call.
    virtual std::shared_ptr<rfb::ByteStream> stream() const = 0;
    // Arms, or re-arms, the handshake deadline: unless it is re-armed or
    // cancelled first, the connection is cancelled `seconds` from now.
    virtual void startDeadline(double seconds) = 0;
    // Disarms the deadline; nothing when none is armed.
    virtual void cancelDeadline() = 0;
    // Ends the connection; any number of calls.
    virtual void cancel() = 0;
};

} // namespace quenmire::network
