/*
 * Passes admitted peers straight through and takes the lock only for a refusal, which either gets
 * a log line or adds to the count that the next line reports.
 */
#include "network/AddressGate.h"

namespace quenmire::network {

using rfb::describePeer;
using rfb::PeerAddress;

AddressGate::AddressGate(AddressPolicy policy, double reportInterval, std::string channel,
                         support::Clock clock)
    : policy_(std::move(policy)), reportInterval_(reportInterval), channel_(std::move(channel)),
      clock_(std::move(clock)) {}

AddressGate::Verdict AddressGate::admit(const std::optional<PeerAddress>& peer) {
    if (policy_.admits(peer)) return Admitted{};

    int unsaid = 0;
    {
        std::lock_guard guard(lock_);
        double now = clock_();
        // With an interval of 60, refusals at 0, 10, 20 and 70 seconds give a line at 0, two
        // counted in silence, and a line at 70 that says 2 more.
        if (lastReport_ && now - *lastReport_ < reportInterval_) {
            ++unreported_;
            return Refused{};
        }
        lastReport_ = now;
        unsaid = unreported_;
        unreported_ = 0;
    }
    std::string line = channel_ + "refused a connection from " + describePeer(peer) +
                       " before any password: it is not from the local network";
    if (unsaid != 0) line += " (" + std::to_string(unsaid) + " more refused since the last such line)";
    line += ". To let other addresses in, " + policy_.howToAllow;
    return Refused{line};
}

} // namespace quenmire::network
