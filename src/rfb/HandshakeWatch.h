#pragma once

#include "rfb/HandshakeDeadlines.h"
#include "rfb/HandshakeStep.h"
#include "rfb/SourceSlots.h"
#include "support/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quenmire::rfb {

// One connection's handshake deadlines. The session tells the watch which
// step it now awaits; the watch works out how long the connection may take
// for it, never past the end of the whole handshake, arms the connection's
// deadline with that many seconds through `arm`, and tells the connection's
// handshake slot what it waits for.
//
// The watch fires nothing itself: whatever `arm` arms ends the connection
// when its time runs out, and dropping the watch disarms nothing.
//
// The listener's thread calls begin(), the session's thread the rest. The
// watch's own mutex guards its start time and current step only; `arm` and
// the slot are called with it released.
class HandshakeWatch {
  public:
    // Arms (or re-arms) the connection's deadline this many seconds from now.
    using Arm = std::function<void(double seconds)>;

    // `slot` may be null: the deadlines are then armed all the same.
    HandshakeWatch(HandshakeDeadlines deadlines, std::shared_ptr<SourceSlots::Slot> slot,
                   support::Clock clock, Arm arm);

    HandshakeWatch(const HandshakeWatch&) = delete;
    HandshakeWatch& operator=(const HandshakeWatch&) = delete;

    // The handshake starts now; arms the whole time.
    void begin();
    // The connection now awaits `step`. Without begin() the whole handshake's
    // time counts from here.
    void waiting(HandshakeStep step);
    // The right password was given: the slot is no longer given up.
    void passwordProven();
    // The handshake is over: the slot is given back.
    void answered();

    const HandshakeDeadlines& deadlines() const { return deadlines_; }

  private:
    const HandshakeDeadlines deadlines_;
    const std::shared_ptr<SourceSlots::Slot> slot_;
    const support::Clock clock_;
    const Arm arm_;

    std::mutex lock_;
    std::optional<double> started_;
    std::optional<HandshakeStep> current_;
};

} // namespace quenmire::rfb
