#pragma once

#include "network/AddressPolicy.h"
#include "rfb/PeerAddress.h"
#include "support/Clock.h"

#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::network {

// A listener's door: applies its address policy to each new connection
// before anything else is done with it, and words a log line for a refused
// one, at most one per report interval, counting the refusals that went
// unsaid in between.
//
// `admit` may be called from any thread; the gate's lock guards only the
// reporting step.
class AddressGate {
  public:
    struct Admitted {
        bool operator==(const Admitted&) const = default;
    };
    struct Refused {
        // Present only when this refusal is to be logged.
        std::optional<std::string> line;
        bool operator==(const Refused&) const = default;
    };
    using Verdict = std::variant<Admitted, Refused>;

    // `channel` goes before every line ("file transfer: "); `clock` is the
    // monotonic clock in seconds.
    AddressGate(AddressPolicy policy, double reportInterval, std::string channel, support::Clock clock);

    // Asked once per new connection; an unknown peer is refused unless any
    // address is allowed.
    Verdict admit(const std::optional<rfb::PeerAddress>& peer);

    const AddressPolicy& policy() const { return policy_; }

  private:
    const AddressPolicy policy_;
    const double reportInterval_;
    const std::string channel_;
    const support::Clock clock_;

    std::mutex lock_; // guards lastReport_ and unreported_
    std::optional<double> lastReport_;
    int unreported_ = 0;
};

} // namespace quenmire::network
