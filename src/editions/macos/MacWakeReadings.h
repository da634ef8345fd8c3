#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::macos {

// The display seen asleep or awake at `at`.
struct DisplayEvent {
    double at = 0;
    bool asleep = false;
    bool operator==(const DisplayEvent&) const = default;
};

// A reading of the session lock at `at`; none when it could not be read.
struct LockEvent {
    double at = 0;
    std::optional<bool> locked;
    bool operator==(const LockEvent&) const = default;
};

// A display sleep that the wake self-test forced.
struct ForcedSleep {
    // When the run asked the display to sleep.
    double askedAt = 0;
    // When the display read asleep.
    double flipAt = 0;
    // Whether the session was locked before the display went off.
    std::optional<bool> lockedWhileLit;
    // When the run lit the display again.
    std::optional<double> wokenAt;
    bool operator==(const ForcedSleep&) const = default;
};

// One line of the power assertions listed by owning process.
struct AssertionHolder {
    std::int32_t pid = 0;
    std::string process;
    std::string age;
    std::string type;
    std::string name;
    bool operator==(const AssertionHolder&) const = default;
};

// How the wake self-test judges and words what it observed. Times are
// seconds on one clock; lags are whole milliseconds, rounded half away from
// zero. Pure functions, for any thread.
namespace MacWakeReadings {

struct Pairing {
    // Ascending.
    std::vector<int> lags;
    // Events that matched no change.
    int unpaired = 0;
    bool operator==(const Pairing&) const = default;
};

// Matches each display change to the event that reported it: the closest
// agreeing event within 0.5 s before to 3 s after.
Pairing pair(const std::vector<DisplayEvent>& changes, const std::vector<DisplayEvent>& events);
std::string spread(const std::vector<int>& lags);
std::string unpaired(int count);
std::string lagWord(int milliseconds);
std::string settleReading(const std::vector<std::string>& heldAtOnce,
                          const std::vector<std::string>& heldAfterSettle,
                          const std::vector<std::string>& heldNeither, const std::vector<std::string>& late);
// The first asleep event with after < at < before.
std::optional<double> firstAsleep(double after, double before, const std::vector<DisplayEvent>& events);
// The first locked reading with after < at <= until.
std::optional<double> firstLock(double after, double until, const std::vector<LockEvent>& timeline);
// Whether turning the display off locked a session that was unlocked.
std::string lockAtOff(const std::vector<ForcedSleep>& sleeps, const std::vector<LockEvent>& timeline,
                      double end);
// The holders of assertions of `type` in the power-management tool's
// listing of assertions, from its "Listed by owning process" section.
std::vector<AssertionHolder> holders(std::string_view type, std::string_view listing);
// One line of that section; none when it is not of the expected form.
std::optional<AssertionHolder> holder(std::string_view line);
// The holders other than the run itself; none when the listing could not be
// read.
std::string othersLive(const std::optional<std::vector<AssertionHolder>>& holders, std::string_view type,
                       std::int32_t ownPID);

} // namespace MacWakeReadings

// Named input counters read at one moment.
struct InputCounts {
    std::map<std::string, std::uint32_t> counts;

    InputCounts() = default;
    explicit InputCounts(std::map<std::string, std::uint32_t> counters) : counts(std::move(counters)) {}

    bool allZero() const;
    // "name +rise" for each counter, by name, that rose since `earlier`
    // (modulo 2^32) by more than `allowance` lets pass; the reported rise is
    // what goes past the allowance.
    std::vector<std::string> rises(const InputCounts& earlier,
                                   const std::map<std::string, std::uint32_t>& allowance) const;

    bool operator==(const InputCounts&) const = default;
};

} // namespace quenmire::macos
