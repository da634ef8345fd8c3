/*
 * Puts one connection's password attempts through the shared throttle and turns the answers into
 * log lines. `refusedFor` is the question before a password and `failed` the report after a wrong
 * one; both use the source fixed at construction, so refusals and failures count under the same
 * key.
 */
#include "rfb/PasswordAttempts.h"

#include "support/WaitWording.h"

namespace quenmire::rfb {

// `source_` is computed from `peer_`, not from the moved-from parameter, so `peer_` must stay
// declared before it.
PasswordAttempts::PasswordAttempts(std::optional<PeerAddress> peer, std::shared_ptr<AuthThrottle> throttle,
                                   std::string channel, Report report)
    : peer_(std::move(peer)), source_(peer_ ? peer_->source() : ThrottleSource::unknown()),
      throttle_(std::move(throttle)), channel_(std::move(channel)), report_(std::move(report)) {}

std::string PasswordAttempts::who() const {
    if (!peer_) return source_.description();
    bool shared = std::holds_alternative<ThrottleSource::IPv6>(source_.value) ||
                  std::holds_alternative<ThrottleSource::IPv4Loopback>(source_.value);
    if (shared) return peer_->description() + " (counted as " + source_.description() + ")";
    return peer_->description();
}

std::optional<std::string> PasswordAttempts::refusedFor() {
    AuthThrottle::Admission admission = throttle_->admit(source_);
    const auto* refused = std::get_if<AuthThrottle::Refused>(&admission);
    if (!refused) return std::nullopt;
    std::string wait = support::describeWait(refused->wait);
    // The throttle decides which refusals are logged; the caller gets the wait either way.
    if (refused->report) {
        send(channel_ + "refused " + who() +
             " before any password: too many wrong passwords; it may try again in " + wait);
    }
    return wait;
}

void PasswordAttempts::failed() {
    AuthThrottle::Failure failure = throttle_->failed(source_);
    // A first failure adds nothing; a third adds " (3 in a row)".
    std::string run = failure.count == 1 ? "" : " (" + std::to_string(failure.count) + " in a row)";
    std::string line = channel_ + "wrong password from " + who() + run;
    if (failure.wait > 0) line += "; it may not try again for " + support::describeWait(failure.wait);
    send(line);
}

void PasswordAttempts::send(const std::string& line) const {
    // Calling an empty `std::function` would throw.
    if (report_) report_(line);
}

} // namespace quenmire::rfb
