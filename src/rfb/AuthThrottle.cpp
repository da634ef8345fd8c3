#include "rfb/AuthThrottle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenmire::rfb {

double AuthThrottle::Policy::delay(int afterFailure) const {
    std::int64_t beyond = std::int64_t{afterFailure} - allowance;
    if (beyond <= 0) return 0;
    // 2^62 times any base is past every ceiling; the cut keeps the power finite.
    int doublings = static_cast<int>(std::min<std::int64_t>(beyond, 63)) - 1;
    return std::min(std::ldexp(baseDelay, doublings), maxDelay);
}

AuthThrottle::AuthThrottle(Policy policy, support::Clock clock) : policy_(policy), clock_(std::move(clock)) {}

std::unordered_map<ThrottleSource, AuthThrottle::Entry>::iterator
AuthThrottle::lookUp(const ThrottleSource& source, double now) {
    auto found = entries_.find(source);
    if (found != entries_.end() && now >= found->second.activeUntil + policy_.quietPeriod) {
        entries_.erase(found);
        return entries_.end();
    }
    return found;
}

void AuthThrottle::makeRoom(double now) {
    if (entries_.size() < static_cast<std::size_t>(std::max(policy_.maxSources, 0))) return;
    std::erase_if(entries_,
                  [&](const auto& item) { return item.second.activeUntil + policy_.quietPeriod <= now; });
    while (!entries_.empty() &&
           entries_.size() >= static_cast<std::size_t>(std::max(policy_.maxSources, 0))) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.activeUntil < b.second.activeUntil;
        });
        entries_.erase(oldest);
    }
}

AuthThrottle::Admission AuthThrottle::admit(const ThrottleSource& source) {
    std::lock_guard guard(lock_);
    double now = clock_();
    auto found = lookUp(source, now);
    if (found == entries_.end() || found->second.blockedUntil <= now) return Allowed{};
    // Only the first refusal of a block is worth a line.
    bool report = !found->second.refusalReported;
    found->second.refusalReported = true;
    return Refused{.wait = found->second.blockedUntil - now, .report = report};
}

AuthThrottle::Failure AuthThrottle::failed(const ThrottleSource& source) {
    std::lock_guard guard(lock_);
    double now = clock_();
    auto found = lookUp(source, now);
    if (found == entries_.end()) {
        makeRoom(now);
        found = entries_.emplace(source, Entry{.failures = 0, .blockedUntil = now, .activeUntil = now}).first;
    }
    Entry& entry = found->second;
    // A count that has reached the top stays there; the delay is capped long before.
    int count = entry.failures == std::numeric_limits<int>::max() ? entry.failures : entry.failures + 1;
    double delay = policy_.delay(count);
    // A failure while still blocked (from a connection let in before the
    // block) lengthens the block rather than starting a new one from now.
    double blockedUntil = delay > 0 ? std::max(entry.blockedUntil, now) + delay : entry.blockedUntil;
    entry = Entry{
        .failures = count,
        .blockedUntil = blockedUntil,
        .activeUntil = std::max({entry.activeUntil, blockedUntil, now}),
        .refusalReported = false,
    };
    return Failure{.count = count, .wait = std::max(0.0, blockedUntil - now)};
}

void AuthThrottle::succeeded(const ThrottleSource& source) {
    std::lock_guard guard(lock_);
    entries_.erase(source);
}

} // namespace quenmire::rfb
