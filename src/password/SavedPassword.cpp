/*
 * Keeps a picture in memory of what the password store holds, so that questions are answered
 * without calling the store. Reads go through `reader_` and writes through `writeQueue_`; a
 * write's result lands on `queue_`, where it changes the picture and tells the listener. Each read
 * notes the counters when it starts, and `receive` compares them on arrival, so a slow read cannot
 * overwrite a newer save, removal or forget. The fields have no lock here, so calls that touch
 * them belong on the queue where results land.
 */
#include "password/SavedPassword.h"

#include "password/KeyringAnswer.h"
#include "support/SerialQueue.h"

#include <cmath>
#include <exception>

namespace quenmire::password {

namespace {

// A store that throws has failed with no status of its own.
PasswordWrite calling(const std::function<PasswordWrite()>& call) {
    // An exception must not leave the job on the write queue: the result would never land and
    // `done` would never be called.
    try {
        return call();
    } catch (...) {
        return PasswordStoreError::status(KeyringAnswer::failed);
    }
}

std::optional<PasswordStoreError> failureOf(const PasswordWrite& result) {
    if (const auto* failure = std::get_if<PasswordStoreError>(&result)) return *failure;
    return std::nullopt;
}

} // namespace

// The object has to be owned by a shared_ptr, since reads and writes find their way back through
// `weak_from_this()`. Without such an owner their results would be dropped.
std::shared_ptr<SavedPassword> SavedPassword::make(std::shared_ptr<SharingPasswordStore> store,
                                                   double deadline, std::shared_ptr<support::JobQueue> queue,
                                                   std::shared_ptr<support::JobQueue> readQueue,
                                                   std::shared_ptr<support::JobQueue> writeQueue) {
    return std::make_shared<SavedPassword>(std::move(store), deadline, std::move(queue), std::move(readQueue),
                                           std::move(writeQueue));
}

SavedPassword::SavedPassword(std::shared_ptr<SharingPasswordStore> store, double deadline,
                             std::shared_ptr<support::JobQueue> queue,
                             std::shared_ptr<support::JobQueue> readQueue,
                             std::shared_ptr<support::JobQueue> writeQueue)
    : store_(store), queue_(queue), reader_(store, deadline, queue, std::move(readQueue)),
      writeQueue_(writeQueue ? std::move(writeQueue)
                             : std::make_shared<support::SerialQueue>(writeQueueLabel)) {}

// None while the store is unread, being read or unreadable. A state known to hold no password is
// an answer too, and comes back as absent.
std::optional<StoredPassword> SavedPassword::known() const {
    const auto* known = std::get_if<State::Known>(&state_.value);
    if (!known) return std::nullopt;
    return known->password ? StoredPassword::password(*known->password) : StoredPassword::absent();
}

std::optional<PasswordChange> SavedPassword::changeUnderWay() const {
    if (!writeUnderWay()) return std::nullopt;
    // The change started last: with a save still running and a removal queued behind it, this is
    // `remove`.
    return lastChange_;
}

// Counts only reads whose result would still be taken whole. A read begun at `writes_` 0 stops
// counting once a save makes it 1, though it stays pending until it arrives. `removedOK_` needs no
// check, as it only grows together with `landed_`.
bool SavedPassword::readUnderWay() const {
    for (const auto& [number, counts] : pendingReads_) {
        if (counts.writes == writes_ && counts.landed == landed_ && counts.forgets == forgets_) return true;
    }
    return false;
}

bool SavedPassword::awaitingRead() const {
    return std::holds_alternative<State::NotRead>(state_.value) ||
           std::holds_alternative<State::Reading>(state_.value) || readUnderWay();
}

std::optional<std::string> SavedPassword::passwordForStart(std::optional<std::string> asked) const {
    // What is known wins even when it is no password: after a removal this gives none, whatever
    // `asked` holds.
    if (const auto* known = std::get_if<State::Known>(&state_.value)) return known->password;
    return asked;
}

void SavedPassword::readIfNeeded() {
    if (std::holds_alternative<State::NotRead>(state_.value))
        read([](const StoredPasswordReader::Delivery&) {});
}

void SavedPassword::read(StoredPasswordReader::Deliver deliver) {
    // Must be taken before the new read is entered below, or that read would count itself and the
    // listener would not be told.
    bool underWay = readUnderWay();
    int number = ++lastRead_;
    Counts counts{writes_, landed_, removedOK_, forgets_};
    pendingReads_[number] = counts;
    // Only the first read shows as reading. A later one leaves a known password in place and
    // usable until its answer comes.
    if (std::holds_alternative<State::NotRead>(state_.value)) {
        state_ = State::reading();
        changed();
    } else if (!underWay) {
        changed();
    }
    reader_.readWithDeadline([weak = weak_from_this(), number, counts,
                              deliver = std::move(deliver)](const StoredPasswordReader::Delivery& delivery) {
        // The state is brought up to date before the caller hears, so `deliver` may query this
        // object. It is called even when the object is gone.
        if (auto self = weak.lock()) self->receive(number, counts, delivery);
        deliver(delivery);
    });
}

void SavedPassword::receive(int number, const Counts& counts,
                            const StoredPasswordReader::Delivery& delivery) {
    // Removed first, so that a listener told below no longer sees this read as under way.
    pendingReads_.erase(number);
    if (counts.forgets != forgets_) return;

    StoredPassword p = delivery.password();
    // Both counts are needed. A save may start before the read and land during it: `writes_` stays
    // 1 but `landed_` goes from 0 to 1, and the read may have seen the store before the save.
    if (counts.writes == writes_ && counts.landed == landed_) {
        stateFromRead_ = true;
        if (const auto* value = std::get_if<StoredPassword::Value>(&p.value)) {
            keptIn_ = value->place;
            update(State::known(value->password), true);
        } else if (const auto* why = std::get_if<StoredPassword::Unreadable>(&p.value)) {
            // A failed read says nothing about whether a password is saved, so `isSaved_` keeps
            // its value.
            update(State::unreadable(*why), isSaved_);
        } else {
            keptIn_.reset();
            update(State::known(std::nullopt), false);
        }
        return;
    }
    // Overtaken by a save or removal: only a value can still teach that the
    // keyring holds a password.
    if (std::holds_alternative<StoredPassword::Value>(p.value)) {
        // If a removal has succeeded since the read began, the value found may be the one removed
        // and proves nothing.
        if (counts.removed == removedOK_ && !isSaved_) isSaved_ = true;
        if (lastFailure_ && lastFailure_->change == Failure::Change::save)
            lastFailure_->earlierStillSaved = inUseNotSaved_;
    }
    changed();
}

void SavedPassword::save(const std::string& password, Done done) {
    // A password the rule refuses never reaches the store. As `writes_` does not move, reads under
    // way stay valid, and `done` runs before this returns.
    auto kept = StoredPasswordBytes::toKeep(password);
    if (const auto* refused = std::get_if<PasswordStoreError>(&kept)) {
        lastFailure_ = Failure{Failure::Change::save, *refused, inUseNotSaved_ && isSaved_};
        changed();
        done(*refused);
        return;
    }
    startWrite(
        PasswordChange::save, [store = store_, password] { return store->write(password); },
        [password](SavedPassword& self, const PasswordWrite& result) { self.kept(password, result); },
        std::move(done));
}

void SavedPassword::remove(Done done) {
    startWrite(
        PasswordChange::remove,
        [store = store_]() -> PasswordWrite {
            if (auto failure = store->remove()) return *failure;
            // An empty place stands for success here; `forgot` looks only at the failure.
            return PasswordPlace{};
        },
        [](SavedPassword& self, const PasswordWrite& result) { self.forgot(failureOf(result)); },
        std::move(done));
}

void SavedPassword::startWrite(PasswordChange change, StoreCall call,
                               std::function<void(SavedPassword&, const PasswordWrite&)> land, Done done) {
    // Raised at once rather than on landing, so reads already running count as overtaken from this
    // moment.
    ++writes_;
    lastChange_ = change;
    // Entered before the job is queued, so a `waitForWrites` that follows directly already counts
    // this write.
    auto hold = std::make_shared<support::WorkCount::Hold>(writing_->enter());
    changed();
    writeQueue_->async([call = std::move(call), land = std::move(land), done = std::move(done),
                        hold = std::move(hold), weak = weak_from_this(), queue = queue_]() mutable {
        PasswordWrite result = calling(call);
        // Let go once the store call is over, not when the result lands. A thread that waits while
        // it occupies `queue_` would otherwise hold up the landing it waits for.
        hold.reset();
        queue->async([land = std::move(land), done = std::move(done), weak, result] {
            if (auto self = weak.lock()) {
                // Raised before `land`, which tells the listener: a read started from there must
                // note the new count, or it would be treated as overtaken.
                ++self->landed_;
                land(*self, result);
            }
            done(failureOf(result));
        });
    });
}

void SavedPassword::kept(const std::string& password, const PasswordWrite& written) {
    const std::optional<PasswordStoreError> result = failureOf(written);
    // A save that failed left the password saved before where it was.
    if (!result) {
        keptIn_ = std::get<PasswordPlace>(written);
        lastFailure_.reset();
        inUseNotSaved_ = false;
        stateFromRead_ = false;
        update(State::known(password), true);
    } else if (std::holds_alternative<PasswordStoreError::Status>(result->value)) {
        // `isSaved_` still speaks of the earlier password here, so the failure records whether
        // that one remains in the store.
        lastFailure_ = Failure{Failure::Change::save, *result, isSaved_};
        inUseNotSaved_ = true;
        stateFromRead_ = false;
        // The new password is used although the store refused to keep it.
        update(State::known(password), isSaved_);
    } else {
        lastFailure_ = Failure{Failure::Change::save, *result, inUseNotSaved_ && isSaved_};
        changed();
    }
}

void SavedPassword::forgot(const std::optional<PasswordStoreError>& result) {
    stateFromRead_ = false;
    if (!result) {
        keptIn_.reset();
        // Lets `receive` distrust a value from a read that began before this removal.
        ++removedOK_;
        lastFailure_.reset();
        inUseNotSaved_ = false;
        update(State::known(std::nullopt), false);
    } else {
        // The password goes out of use although the store still has it. After a failed removal of
        // "a" the state is known with no password, while `isSaved_` stays true.
        lastFailure_ = Failure{Failure::Change::remove, *result, false};
        inUseNotSaved_ = true;
        update(State::known(std::nullopt), isSaved_);
    }
}

bool SavedPassword::waitForWrites(double seconds) const {
    // NaN, infinity and negative times all become 0, so an infinite wait cannot be asked for.
    return writing_->waitForNone(std::isfinite(seconds) && seconds > 0 ? seconds : 0);
}

void SavedPassword::forgetWhatReadsFound() {
    // Makes reads still running drop their results in `receive`.
    ++forgets_;
    // What a save or removal established is kept. `Reading` must be reset as well: its read will
    // be dropped, so nothing else would end it, and `readIfNeeded` acts only on `NotRead`.
    if (stateFromRead_ || std::holds_alternative<State::Reading>(state_.value)) {
        stateFromRead_ = false;
        state_ = State::notRead();
        isSaved_ = false;
    }
    changed();
}

void SavedPassword::update(State state, bool saved) {
    // Both fields are set before the listener runs, so it never sees a new state beside an old
    // `isSaved_`.
    state_ = std::move(state);
    isSaved_ = saved;
    changed();
}

void SavedPassword::changed() const {
    if (onChange_) onChange_();
}

} // namespace quenmire::password
