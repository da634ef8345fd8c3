#pragma once

#include "rfb/PeerAddress.h"
#include "rfb/ThrottleSource.h"
#include "support/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::rfb {

// A table of handshake slots, limited in all (`total`) and per peer address
// (`perSource`; connections without a known address count as one peer).
//
// When a newcomer finds its peer's share or the whole table taken, the table
// gives up the least valuable connection that has not yet proven its
// password and lets the newcomer in: the peer, then the throttle source,
// holding the most slots first; a connection at the password step last;
// then the longest silent; then the oldest. Only when every candidate is past
// its password is the newcomer refused. So a connection stuck in its
// handshake can never keep a viewer out, and one that gave the right password
// is never pushed out.
//
// Any thread may call the table and its slots. One mutex guards the table
// and every slot in it; each call holds it for one step and reads the clock
// inside it. End actions run only after it is released. Destroying the table
// releases the slots still held; their end actions then never run.
class SourceSlots {
  public:
    // The standard per-peer limit.
    static constexpr int handshakesPerSource = 4;

    enum class Pressure {
        // The peer holds `perSource` slots.
        sourceFull,
        // The table holds `total` slots.
        allFull,
    };

    // The newcomer was turned away: every candidate was past its password.
    struct Refusal {
        Pressure because = Pressure::allFull;
        // Worth a log line: the first refusal in a report interval.
        bool report = false;
        bool operator==(const Refusal&) const = default;
    };

    // The connection given up to let a newcomer in.
    struct GivenUp {
        std::optional<PeerAddress> peer;
        // Seconds since it was let in or last began to wait; never negative.
        double silentFor = 0;
        // What it waited for, worded for the log ("its password").
        std::optional<std::string> waitingFor;
        bool personMayAnswer = false;
        Pressure because = Pressure::allFull;
        // Worth a log line: the first give-up in a report interval.
        bool report = false;
        // Give-ups left unsaid since the last reported one; on a reported one only.
        int sinceLastReported = 0;
        bool operator==(const GivenUp&) const = default;
    };

    class Slot;

    struct Admitted {
        std::shared_ptr<Slot> slot;
        std::optional<GivenUp> gaveUp;
    };
    struct Refused {
        Refusal refusal;
    };
    using Admission = std::variant<Admitted, Refused>;

    // `reportInterval`: least seconds between two give-up lines, and between
    // two refusal lines. `clock`: monotonic seconds.
    SourceSlots(int total, int perSource, double reportInterval,
                support::Clock clock = support::uptimeSeconds);
    ~SourceSlots();

    SourceSlots(const SourceSlots&) = delete;
    SourceSlots& operator=(const SourceSlots&) = delete;

    int total() const { return total_; }
    int perSource() const { return perSource_; }

    // Admits a new connection from `peer`, giving up another one when needed,
    // or refuses it. A given-up connection's end action runs before this
    // returns, on this thread, with no lock held.
    Admission reserve(const std::optional<PeerAddress>& peer);

    // The give-up line, or nothing when it is not to be reported.
    std::optional<std::string> handshakeLine(const GivenUp& gaveUp,
                                             const std::optional<PeerAddress>& admitting) const;
    // The refusal line, or nothing when it is not to be reported.
    std::optional<std::string> handshakeLine(const Refusal& refused,
                                             const std::optional<PeerAddress>& peer) const;
    // The end of a give-up line: "silent for 9 seconds, waiting for its
    // password; 3 more given up since the last such line".
    static std::string detail(const GivenUp& gaveUp);

    // Slots held now by `peer` (absent counts the connections without an address).
    int heldBy(const std::optional<PeerAddress>& peer) const;
    // Slots held now.
    int heldInAll() const;

  private:
    struct Core;

    static std::shared_ptr<Slot> firstToGiveUp(const std::vector<std::shared_ptr<Slot>>& candidates,
                                               const std::vector<std::shared_ptr<Slot>>& holders);

    const int total_;
    const int perSource_;
    const double reportInterval_;
    const std::shared_ptr<Core> core_;
};

// One connection's place in a table, from admission until it is released or
// given up; nothing brings it back after that. The table and the connection's
// owner both hold it. Any thread may call it.
//
// Calling order: attach the end action with ends() on admission; waiting() at
// each handshake step and proven() after a right password; release() when the
// handshake is over or the connection ends, whichever comes first.
class SourceSlots::Slot {
  public:
    // The connection now waits for `what` (worded for the log); a person may
    // be answering when `personMayAnswer`. Restarts its silence. Does nothing
    // once the slot is released.
    void waiting(std::string what, bool personMayAnswer);
    // The connection gave the right password: it is never given up now.
    void proven();
    // What ends the connection when the table gives it up; replaces an earlier
    // one. Runs at once (on this thread) when the slot was already given up;
    // dropped when the slot was released.
    void ends(std::function<void()> action);
    // Gives the slot back; its end action is dropped unrun. A second call does nothing.
    void release();
    bool wasGivenUp() const;

    const std::optional<PeerAddress>& peer() const { return peer_; }
    const ThrottleSource& source() const { return source_; }
    // Order of admission in its table, from 1.
    std::uint64_t number() const { return number_; }

  private:
    friend class SourceSlots;

    Slot(std::shared_ptr<Core> core, std::optional<PeerAddress> peer, std::uint64_t number, double since);

    const std::shared_ptr<Core> core_;
    const std::optional<PeerAddress> peer_;
    const ThrottleSource source_;
    const std::uint64_t number_;

    // Guarded by the table's lock.
    double since_;
    std::optional<std::string> waitingFor_;
    bool personMayAnswer_ = false;
    bool hasProven_ = false;
    bool givenUp_ = false;
    bool released_ = false;
    std::function<void()> end_;
};

} // namespace quenmire::rfb
