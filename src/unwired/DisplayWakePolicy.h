#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include "unwired/DisplayStatus.h"

#include <optional>
#include <string>
#include <vector>

namespace quenmire::unwired {

// When a host that shares the screen should wake the display: when a viewer
// arrives (at most once a second) and when the display goes dark at the lock
// screen while someone watches (at most three times in five minutes). Pure:
// the caller passes the time (seconds on one clock of its choosing) and the
// facts read from the display watcher, and carries out the wake itself.
//
// A value; one thread at a time.
struct DisplayWakePolicy {
    // How to wake the display: restart the idle timer (declaring user
    // activity does that) or post an input event.
    enum class Wake { resetIdleTimer, input };

    static constexpr double arrivalSpacing = 1.0;
    static constexpr int darkWakesPerWindow = 3;
    static constexpr double darkWakeWindow = 300.0;
    static constexpr double settleAfterDark = 1.0;

    bool wakesWhenDark;
    int viewers = 0;
    std::optional<double> lastArrivalWake;
    std::vector<double> darkWakes;

    explicit DisplayWakePolicy(bool wakesWhenDarkAtLock) : wakesWhenDark(wakesWhenDarkAtLock) {}

    bool watched() const { return viewers > 0; }

    // The viewer count is now `count` (a negative one counts as 0); true
    // when the display is to be woken now for an arriving viewer.
    bool viewersChanged(int count, double at);
    // The display has just gone dark; true when it is to be woken.
    bool displayWentDark(double at, bool locked);
    // Back to the start, keeping `wakesWhenDark`.
    void reset();

    // How much longer to leave a display that went dark at `darkSince` to
    // settle before judging it: 0 to `settleAfterDark` seconds.
    static double settleWait(std::optional<double> darkSince, double now);
    // How to wake a display in `status`; none when it needs no waking.
    static std::optional<Wake> wake(DisplayStatus status, bool saverRunning);

    bool operator==(const DisplayWakePolicy&) const = default;
};

// Whether the session was seen locked while the display was still lit: that
// tells a display gone dark at a lock screen from one whose going dark
// locked the session. Words the log line of each decision.
//
// A value; one thread at a time.
struct LockedWhileLit {
    struct Judgement {
        bool lockScreen = false;
        std::optional<std::string> leftDarkBecause;
        bool operator==(const Judgement&) const = default;
    };
    struct Decision {
        bool wake = false;
        std::string line;
        bool operator==(const Decision&) const = default;
    };

    // The lock state last seen while the display was lit; none when nothing
    // was seen.
    std::optional<bool> lockedWhileLit;

    void displayLit(std::optional<bool> locked) { lockedWhileLit = locked; }
    // `locked` as read when the display went dark.
    Judgement displayWentDark(std::optional<bool> locked) const;
    // Whether to wake, and the line to log; may count a dark wake in
    // `policy`.
    Decision displayWentDark(double at, std::optional<bool> locked, DisplayWakePolicy& policy) const;

    bool operator==(const LockedWhileLit&) const = default;
};

} // namespace quenmire::unwired
