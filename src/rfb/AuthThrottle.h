#pragma once

#include "rfb/ThrottleSource.h"
#include "support/Clock.h"

#include <mutex>
#include <unordered_map>
#include <variant>

namespace quenmire::rfb {

// The wrong-password throttle: for each ThrottleSource, how many wrong
// passwords it gave in a row and until when it is blocked. After the free
// allowance every further failure blocks the source for a delay that doubles
// up to a ceiling; a right password clears the record, and a record is
// forgotten a quiet period after its last activity.
//
// One throttle serves a whole run and is shared, through a shared_ptr, by
// every listener. Any thread may call it: one mutex guards the records, each
// call holds it for its whole step and reads the clock inside it.
class AuthThrottle {
  public:
    struct Policy {
        // Wrong passwords in a row that cost no delay.
        int allowance = 5;
        // Delay after the first failure beyond the allowance, in seconds.
        double baseDelay = 2;
        // Ceiling of the delay.
        double maxDelay = 600;
        // A record is forgotten this long after its last activity.
        double quietPeriod = 86400;
        // Most sources recorded at once.
        int maxSources = 4096;

        static const Policy standard;

        // The block that the n-th failure in a row earns: 0 within the
        // allowance, then baseDelay, doubling with each failure, capped.
        double delay(int afterFailure) const;

        bool operator==(const Policy&) const = default;
    };

    // Answers before a password is read.
    struct Allowed {
        bool operator==(const Allowed&) const = default;
    };
    struct Refused {
        // Seconds until the block ends.
        double wait = 0;
        // The first refusal of this block: worth a log line.
        bool report = false;
        bool operator==(const Refused&) const = default;
    };
    using Admission = std::variant<Allowed, Refused>;

    // The result of one wrong password.
    struct Failure {
        // Failures in a row, this one included.
        int count = 0;
        // Seconds the source is now blocked; 0 when it is not.
        double wait = 0;
        bool operator==(const Failure&) const = default;
    };

    // `clock` is monotonic seconds (support::uptimeSeconds in production).
    explicit AuthThrottle(Policy policy, support::Clock clock = support::uptimeSeconds);

    AuthThrottle(const AuthThrottle&) = delete;
    AuthThrottle& operator=(const AuthThrottle&) = delete;

    const Policy& policy() const { return policy_; }

    // Asked before any password is read.
    Admission admit(const ThrottleSource& source);
    // One wrong password.
    Failure failed(const ThrottleSource& source);
    // A right password: the source's record goes.
    void succeeded(const ThrottleSource& source);

  private:
    struct Entry {
        int failures = 0;
        double blockedUntil = 0;
        // The later of the last failure and the end of the block; the quiet
        // period counts from here.
        double activeUntil = 0;
        bool refusalReported = false;
    };

    // The source's record, or end() once it has been quiet long enough.
    std::unordered_map<ThrottleSource, Entry>::iterator lookUp(const ThrottleSource& source, double now);
    void makeRoom(double now);

    const Policy policy_;
    const support::Clock clock_;

    std::mutex lock_;
    std::unordered_map<ThrottleSource, Entry> entries_;
};

inline const AuthThrottle::Policy AuthThrottle::Policy::standard{
    .allowance = 5, .baseDelay = 2, .maxDelay = 600, .quietPeriod = 86400, .maxSources = 4096};

} // namespace quenmire::rfb
