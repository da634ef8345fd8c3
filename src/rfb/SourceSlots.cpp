/*
 * Limits how many connections may be in the handshake at once, in all and per peer. When a limit
 * is met, `reserve` gives up a holder that has not proven itself to make room for the newcomer,
 * and refuses the newcomer if there is none. A slot reports its progress through `waiting` and
 * `proven`, leaves the action that ends its connection with `ends`, and leaves the table by
 * `release`. The table and its slots share one `Core` and its lock; end actions run with that lock
 * released.
 */
#include "rfb/SourceSlots.h"

#include "support/WaitWording.h"

#include <algorithm>
#include <mutex>

namespace quenmire::rfb {

// The table's state, shared with its slots so that a slot can take the lock
// and leave the table. The table's destructor empties `holders`, which breaks
// the cycle between the slots and this.
struct SourceSlots::Core {
    explicit Core(support::Clock clockFunction) : clock(std::move(clockFunction)) {}

    // Read with `lock` held, so it must not call back into the table or a slot.
    const support::Clock clock;
    std::mutex lock;
    // In the order they were let in.
    std::vector<std::shared_ptr<Slot>> holders;
    // The number last given out, which settles ties between slots with equal times.
    std::uint64_t lettingIn = 0;
    // Empty until the first report, so the first refusal is reported at once. Refusals and
    // give-ups are timed apart, so one kind does not silence the other.
    std::optional<double> lastRefusalReport;
    std::optional<double> lastGiveUpReport;
    int unreportedGiveUps = 0;

    // Takes `slot` out of `holders`; the lock is held.
    void remove(const Slot* slot) {
        // Drops the table's reference, so the caller needs one of its own for as long as it uses
        // the slot.
        std::erase_if(holders, [slot](const std::shared_ptr<Slot>& held) { return held.get() == slot; });
    }
};

SourceSlots::SourceSlots(int total, int perSource, double reportInterval, support::Clock clock)
    : total_(total), perSource_(perSource), reportInterval_(reportInterval),
      core_(std::make_shared<Core>(std::move(clock))) {}

// Slots may outlive the table, since they share the core. Marking them released turns their later
// `waiting` and `release` calls into no-ops. The end actions are dropped without being run.
SourceSlots::~SourceSlots() {
    std::vector<std::shared_ptr<Slot>> held;
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard guard(core_->lock);
        held.swap(core_->holders);
        for (const auto& slot : held) {
            slot->released_ = true;
            dropped.push_back(std::move(slot->end_));
            slot->end_ = nullptr;
        }
    }
    // `dropped` and `held` go here, with the lock released: what the end
    // actions captured may take locks of its own as it is destroyed.
}

SourceSlots::Admission SourceSlots::reserve(const std::optional<PeerAddress>& peer) {
    std::function<void()> endVictim;
    Admission admission;
    {
        std::lock_guard guard(core_->lock);
        double now = core_->clock();

        std::vector<std::shared_ptr<Slot>> mine;
        for (const auto& held : core_->holders) {
            // Two absent peers compare equal, so all connections without a known address share one
            // allowance.
            if (held->peer_ == peer) mine.push_back(held);
        }
        bool sourceFull = static_cast<int>(mine.size()) >= perSource_;
        bool allFull = static_cast<int>(core_->holders.size()) >= total_;

        auto letIn = [&] {
            auto slot = std::shared_ptr<Slot>(new Slot(core_, peer, ++core_->lettingIn, now));
            core_->holders.push_back(slot);
            return slot;
        };

        if (!sourceFull && !allFull) return Admitted{.slot = letIn(), .gaveUp = std::nullopt};

        // The peer's own limit goes first: when both are met, the victim comes from the newcomer's
        // own connections, which frees a place in the total as well.
        Pressure pressure = sourceFull ? Pressure::sourceFull : Pressure::allFull;
        std::vector<std::shared_ptr<Slot>> candidates = sourceFull ? mine : core_->holders;
        // Proven slots cannot be victims but still count towards both limits. A peer whose slots
        // are all proven is therefore refused, even while others hold unproven ones.
        std::erase_if(candidates, [](const std::shared_ptr<Slot>& slot) { return slot->hasProven_; });

        std::shared_ptr<Slot> victim = firstToGiveUp(candidates, core_->holders);
        if (!victim) {
            // With an interval of 60 s, refusals at 0, 20 and 60 s are reported at 0 and 60.
            bool report = !core_->lastRefusalReport || now - *core_->lastRefusalReport >= reportInterval_;
            if (report) core_->lastRefusalReport = now;
            return Refused{Refusal{.because = pressure, .report = report}};
        }

        // Both flags are set under the lock that also removes the slot: a later `release` then
        // does nothing, and an end action that arrives late is run by `ends`. The victim leaves
        // before `letIn` adds the newcomer, so the limits hold throughout.
        victim->givenUp_ = true;
        victim->released_ = true;
        core_->remove(victim.get());
        endVictim = std::move(victim->end_);
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
        victim->end_ = nullptr;

        bool report = !core_->lastGiveUpReport || now - *core_->lastGiveUpReport >= reportInterval_;
        int sinceLastReported = 0;
        // With an interval of 60 s, give-ups at 0, 10, 20 and 70 s are reported at 0 and at 70,
        // the second with a count of 2.
        if (report) {
            core_->lastGiveUpReport = now;
            sinceLastReported = core_->unreportedGiveUps;
            core_->unreportedGiveUps = 0;
        } else {
            ++core_->unreportedGiveUps;
        }

        admission = Admitted{
            .slot = letIn(),
            .gaveUp =
                GivenUp{
                    .peer = victim->peer_,
                    .silentFor = std::max(0.0, now - victim->since_),
                    .waitingFor = victim->waitingFor_,
                    .personMayAnswer = victim->personMayAnswer_,
                    .because = pressure,
                    .report = report,
                    .sinceLastReported = sinceLastReported,
                },
        };
    }
    // Run after the lock is released, because the action may call the slot's methods, which take
    // the same non-recursive mutex. It is empty if the victim had not yet called `ends`.
    if (endVictim) endVictim();
    return admission;
}

std::shared_ptr<SourceSlots::Slot>
SourceSlots::firstToGiveUp(const std::vector<std::shared_ptr<Slot>>& candidates,
                           const std::vector<std::shared_ptr<Slot>>& holders) {
    if (candidates.empty()) return nullptr;

    // Tables are small, so counting by a pass over the holders is cheap enough.
    auto heldByPeer = [&](const Slot& slot) {
        return std::count_if(holders.begin(), holders.end(),
                             [&](const auto& held) { return held->peer_ == slot.peer_; });
    };
    auto heldBySource = [&](const Slot& slot) {
        return std::count_if(holders.begin(), holders.end(),
                             [&](const auto& held) { return held->source_ == slot.source_; });
    };
    // The peer with the most slots loses one first, then the source with the most. After that,
    // slots no person may answer go before those one may, then the longest silent, then the
    // earliest let in. A peer holding five slots thus gives one up before a peer holding one,
    // however long the latter has waited. When the peer's own limit was met, the candidates share
    // a peer and the first test always ties.
    auto comesBefore = [&](const Slot& a, const Slot& b) {
        if (auto countA = heldByPeer(a), countB = heldByPeer(b); countA != countB) return countA > countB;
        if (auto countA = heldBySource(a), countB = heldBySource(b); countA != countB) return countA > countB;
        if (a.personMayAnswer_ != b.personMayAnswer_) return !a.personMayAnswer_;
        if (a.since_ != b.since_) return a.since_ < b.since_;
        return a.number_ < b.number_;
    };

    std::shared_ptr<Slot> best = candidates.front();
    for (const auto& candidate : candidates) {
        if (comesBefore(*candidate, *best)) best = candidate;
    }
    return best;
}

std::optional<std::string> SourceSlots::handshakeLine(const GivenUp& gaveUp,
                                                      const std::optional<PeerAddress>& admitting) const {
    // Nothing to log: this give-up is counted into the next reported line instead.
    if (!gaveUp.report) return std::nullopt;
    if (gaveUp.because == Pressure::allFull) {
        return "all " + std::to_string(total_) + " handshake slots are taken; letting " +
               describePeer(admitting) + " in by giving up a connection from " + describePeer(gaveUp.peer) +
               ", " + detail(gaveUp);
    }
    return "too many connections at once from " + describePeer(admitting) + " (" +
           std::to_string(perSource_) +
           " in the handshake); letting its newest in by giving up its connection " + detail(gaveUp);
}

std::optional<std::string> SourceSlots::handshakeLine(const Refusal& refused,
                                                      const std::optional<PeerAddress>& peer) const {
    if (!refused.report) return std::nullopt;
    if (refused.because == Pressure::allFull) {
        return "all " + std::to_string(total_) +
               " handshake slots are taken, each by a connection past its password; turning connections away "
               "until one finishes";
    }
    return "too many connections at once from " + describePeer(peer) + " (" + std::to_string(perSource_) +
           " in the handshake, each past its password); turning more away until one finishes";
}

std::string SourceSlots::detail(const GivenUp& gaveUp) {
    std::string text = "silent for " + support::describeWait(gaveUp.silentFor);
    if (gaveUp.waitingFor) text += ", waiting for " + *gaveUp.waitingFor;
    if (gaveUp.sinceLastReported != 0) {
        text += "; " + std::to_string(gaveUp.sinceLastReported) + " more given up since the last such line";
    }
    return text;
}

// Includes proven slots; an absent `peer` counts the holders without a known address.
int SourceSlots::heldBy(const std::optional<PeerAddress>& peer) const {
    std::lock_guard guard(core_->lock);
    return static_cast<int>(std::count_if(core_->holders.begin(), core_->holders.end(),
                                          [&](const auto& held) { return held->peer_ == peer; }));
}

int SourceSlots::heldInAll() const {
    std::lock_guard guard(core_->lock);
    return static_cast<int>(core_->holders.size());
}

// `source_` is taken from the member `peer_`, as the parameter has already been moved from;
// `peer_` must stay declared before it.
SourceSlots::Slot::Slot(std::shared_ptr<Core> core, std::optional<PeerAddress> peer, std::uint64_t number,
                        double since)
    : core_(std::move(core)), peer_(std::move(peer)),
      source_(peer_ ? peer_->source() : ThrottleSource::unknown()), number_(number), since_(since) {}

void SourceSlots::Slot::waiting(std::string what, bool personMayAnswer) {
    std::lock_guard guard(core_->lock);
    if (released_) return;
    // Each new wait restarts the silence, so a connection that keeps making progress is not judged
    // by its age.
    since_ = core_->clock();
    waitingFor_ = std::move(what);
    personMayAnswer_ = personMayAnswer;
}

void SourceSlots::Slot::proven() {
    std::lock_guard guard(core_->lock);
    // Never reset. It exempts the slot from later choices but does not bring back one already
    // given up.
    hasProven_ = true;
}

void SourceSlots::Slot::ends(std::function<void()> action) {
    std::function<void()> runNow;
    std::function<void()> replaced;
    {
        std::lock_guard guard(core_->lock);
        // `reserve` may give the slot up before its connection has left an action; the action then
        // runs at once, so the connection still ends. After a plain release it is discarded unrun.
        if (givenUp_) {
            runNow = std::move(action);
        } else if (!released_) {
            // The earlier action is moved out so that whatever it captured is destroyed after the
            // lock is released.
            replaced = std::move(end_);
            end_ = std::move(action);
        }
    }
    if (runNow) runNow();
}

void SourceSlots::Slot::release() {
    std::function<void()> dropped;
    {
        std::lock_guard guard(core_->lock);
        // Makes a second call harmless, and also a call after the slot was given up. The end
        // action is dropped, not run, since the connection is finishing by itself.
        if (released_) return;
        released_ = true;
        dropped = std::move(end_);
        end_ = nullptr;
        core_->remove(this);
    }
}

bool SourceSlots::Slot::wasGivenUp() const {
    std::lock_guard guard(core_->lock);
    // Stays false after a plain release or the table's destruction, so it tells a give-up from an
    // ordinary end.
    return givenUp_;
}

} // namespace quenmire::rfb
