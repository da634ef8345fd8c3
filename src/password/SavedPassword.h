#pragma once

#include "password/SavedPasswordState.h"
#include "password/SharingPasswordStore.h"
#include "password/StoredPasswordReader.h"
#include "support/JobQueue.h"
#include "support/WorkCount.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::password {

// The application's view of the saved password: what the last read, save
// or removal found. Reads go through a `StoredPasswordReader`; saves and
// removals run one at a time, in order, on a write queue of their own. A
// read's answer is applied only when no save or removal started or landed
// since it was asked, and no reset came, so an old stored content never
// overwrites a newer password.
//
// Every member except `waitForWrites` is used on `queue`, where results are
// applied and `onChange` runs after every change. Made shared (`make`):
// queued work holds it weakly and does nothing once it is gone.
class SavedPassword : public std::enable_shared_from_this<SavedPassword> {
  public:
    using State = SavedPasswordState;
    using Failure = SavedPasswordFailure;
    using Done = std::function<void(const std::optional<PasswordStoreError>&)>;

    // The counters as they were when a read was asked.
    struct Counts {
        int writes = 0;
        int landed = 0;
        int removed = 0;
        int forgets = 0;
        bool operator==(const Counts&) const = default;
    };

    static constexpr const char* writeQueueLabel = "password-write";

    // The read and write queues default to serial queues of their own.
    static std::shared_ptr<SavedPassword> make(std::shared_ptr<SharingPasswordStore> store, double deadline,
                                               std::shared_ptr<support::JobQueue> queue,
                                               std::shared_ptr<support::JobQueue> readQueue = nullptr,
                                               std::shared_ptr<support::JobQueue> writeQueue = nullptr);

    const State& state() const { return state_; }
    bool isSaved() const { return isSaved_; }
    bool inUseNotSaved() const { return inUseNotSaved_; }
    const std::optional<Failure>& lastFailure() const { return lastFailure_; }
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // For `known(p)`: `value(p)`, or `absent` when none is saved.
    std::optional<StoredPassword> known() const;
    bool writeUnderWay() const { return landed_ < writes_; }
    // While a write is under way: what the last one asked does. The store
    // may be waiting for the person (a keyring asking for its password).
    std::optional<PasswordChange> changeUnderWay() const;
    // Where the saved password is kept, as the last read or save found it;
    // none where none is saved or the store does not say. A save or removal
    // that failed leaves it.
    const std::optional<PasswordPlace>& keptIn() const { return keptIn_; }
    // Some read asked since the last change is pending; its answer will be taken.
    bool readUnderWay() const;
    bool awaitingRead() const;
    // The known password (possibly none), else `asked`.
    std::optional<std::string> passwordForStart(std::optional<std::string> asked) const;

    void readIfNeeded();
    // `deliver` gets the reader's delivery after the cache has applied it.
    void read(StoredPasswordReader::Deliver deliver);
    // A refused password is reported through `done` at once, on this thread.
    void save(const std::string& password, Done done);
    void remove(Done done);
    // Blocks until every started save and removal has returned from the
    // store, or `seconds` have passed; true when they all returned. Waits
    // for the store calls, not for their results to be applied.
    bool waitForWrites(double seconds) const;
    // Drops what reads found (and every read asked before).
    void forgetWhatReadsFound();

    SavedPassword(std::shared_ptr<SharingPasswordStore> store, double deadline,
                  std::shared_ptr<support::JobQueue> queue, std::shared_ptr<support::JobQueue> readQueue,
                  std::shared_ptr<support::JobQueue> writeQueue);

  private:
    using StoreCall = std::function<PasswordWrite()>;
    void startWrite(PasswordChange change, StoreCall call,
                    std::function<void(SavedPassword&, const PasswordWrite&)> land, Done done);
    void receive(int number, const Counts& counts, const StoredPasswordReader::Delivery& delivery);
    void kept(const std::string& password, const PasswordWrite& result);
    void forgot(const std::optional<PasswordStoreError>& result);
    void update(State state, bool saved);
    void changed() const;

    State state_ = State::notRead();
    bool isSaved_ = false;
    bool inUseNotSaved_ = false;
    std::optional<Failure> lastFailure_;
    std::optional<PasswordPlace> keptIn_;
    std::function<void()> onChange_;
    std::shared_ptr<SharingPasswordStore> store_;
    std::shared_ptr<support::JobQueue> queue_;
    StoredPasswordReader reader_;
    std::shared_ptr<support::JobQueue> writeQueue_;
    std::shared_ptr<support::WorkCount> writing_ = support::WorkCount::make();
    int writes_ = 0;
    int landed_ = 0;
    PasswordChange lastChange_ = PasswordChange::save;
    int removedOK_ = 0;
    std::map<int, Counts> pendingReads_;
    int lastRead_ = 0;
    int forgets_ = 0;
    bool stateFromRead_ = false;
};

} // namespace quenmire::password
