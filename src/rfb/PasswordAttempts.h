#pragma once

#include "rfb/AuthThrottle.h"
#include "rfb/PeerAddress.h"
#include "rfb/ThrottleSource.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::rfb {

// One connection's view of the shared wrong-password throttle: asks it before
// the password, tells it of each wrong one, and words the log lines.
//
// A right password is told to the throttle directly, with
// `throttle()->succeeded(source())`; it logs nothing.
//
// One connection uses it from one thread at a time; the throttle behind it
// takes its own lock, and `report` runs after that lock is released.
class PasswordAttempts {
  public:
    using Report = std::function<void(const std::string& line)>;

    // `peer` absent: the connection's address is not known, and it is counted
    // as the unknown source. `channel` goes before every line ("" for RFB,
    // "file transfer: " for the file drop). `report` takes each line; empty
    // means the lines go nowhere.
    PasswordAttempts(std::optional<PeerAddress> peer, std::shared_ptr<AuthThrottle> throttle,
                     std::string channel, Report report);

    const std::optional<PeerAddress>& peer() const { return peer_; }
    const ThrottleSource& source() const { return source_; }
    const std::shared_ptr<AuthThrottle>& throttle() const { return throttle_; }
    const std::string& channel() const { return channel_; }

    // The peer as the lines name it; where several addresses share its source
    // the source follows: "127.0.0.5 (counted as 127.0.0.0/8)".
    std::string who() const;

    // The wait worded for people ("2 seconds") while the source is blocked,
    // nothing when it may try. The first refusal of a block is logged.
    std::optional<std::string> refusedFor();

    // Counts one wrong password and logs it.
    void failed();

  private:
    void send(const std::string& line) const;

    std::optional<PeerAddress> peer_;
    ThrottleSource source_;
    std::shared_ptr<AuthThrottle> throttle_;
    std::string channel_;
    Report report_;
};

} // namespace quenmire::rfb
