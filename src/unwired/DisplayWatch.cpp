/*
 * Polls a display once a second on a queue and reports a status only when it differs from the last
 * one seen. Timed looks, platform notices and start() all lead to refresh(), which compares
 * against the shared current status under the mutex. Each start takes a new timer number, and
 * clearing or replacing it makes leftover work from an earlier start give up. User activity is
 * kept apart from this: its assertions live in a map by kind and survive stop().
 */
#include "unwired/DisplayWatch.h"

#include "support/SerialQueue.h"
#include "support/Unicode.h"

#include <utility>

namespace quenmire::unwired {

namespace {

// Counts grapheme clusters, not bytes, so the cut never splits a character.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::vector<std::string> characters = support::graphemeClusters(text);
    if (characters.size() <= count) return text;
    std::string kept;
    for (std::size_t i = 0; i < count; ++i)
        kept += characters[i];
    return kept;
}

} // namespace

std::shared_ptr<DisplayWatch> DisplayWatch::create(const std::string& name,
                                                   std::shared_ptr<DisplaySystem> system,
                                                   std::shared_ptr<support::JobQueue> queue) {
    return std::shared_ptr<DisplayWatch>(new DisplayWatch(name, std::move(system), std::move(queue)));
}

std::shared_ptr<DisplayWatch> DisplayWatch::create(const std::string& name,
                                                   std::shared_ptr<DisplaySystem> system) {
    return create(name, std::move(system), std::make_shared<support::SerialQueue>("display"));
}

DisplayWatch::DisplayWatch(const std::string& name, std::shared_ptr<DisplaySystem> system,
                           std::shared_ptr<support::JobQueue> queue)
    : name_(firstCharacters(name, longestName)), system_(std::move(system)), queue_(std::move(queue)) {}

DisplayWatch::~DisplayWatch() {
    stop();
    releaseUserActivity(std::nullopt);
}

DisplayStatus DisplayWatch::status() {
    // No lock state means no session to judge, so the display is not asked about.
    if (!system_->lockState()) return DisplayStatus::unknown;
    return system_->mainDisplayAsleep() ? DisplayStatus::off : DisplayStatus::on;
}

std::optional<bool> DisplayWatch::locked() {
    const std::optional<SessionLockState> state = system_->lockState();
    if (!state) return std::nullopt;
    return *state == SessionLockState::locked;
}

bool DisplayWatch::start() {
    if (!system_->lockState()) return false;
    std::uint64_t timer;
    {
        std::lock_guard lock(mutex_);
        if (timer_) return false;
        // Numbers are not reused: after a stop and a new start, a look carrying 1 no longer
        // matches timer 2.
        timer = ++lastTimer_;
        timer_ = timer;
        scheduleLook(timer);
    }
    std::weak_ptr<DisplayWatch> weak = weak_from_this();
    std::vector<DisplaySystem::ObserverToken> observers;
    for (const char* notice : {DisplaySystem::screenSaverOn, DisplaySystem::screenSaverOff}) {
        observers.push_back(system_->addObserver(notice, [weak, notice] {
            if (auto self = weak.lock()) self->notified(notice);
        }));
    }
    {
        std::unique_lock lock(mutex_);
        // The observers were added without the lock, so stop() may have run meanwhile without
        // seeing them. If the number has changed, this call must remove them itself, below.
        if (timer_ == timer) {
            observers_ = observers;
            // refresh() takes this same mutex, so it is let go before the job is queued.
            lock.unlock();
            queueRefresh("starting");
            return true;
        }
    }
    for (DisplaySystem::ObserverToken observer : observers)
        system_->removeObserver(observer);
    return false;
}

void DisplayWatch::stop() {
    std::optional<support::JobQueue::JobId> nextLook;
    std::vector<DisplaySystem::ObserverToken> observers;
    {
        std::lock_guard lock(mutex_);
        // Everything is taken out under the lock and undone after it; a refresh already under way
        // finds no timer and reports nothing.
        timer_.reset();
        nextLook = std::exchange(nextLook_, std::nullopt);
        observers = std::exchange(observers_, {});
        // Makes the first off or on after a restart count as a change.
        current_ = DisplayStatus::unknown;
    }
    if (nextLook) queue_->cancel(*nextLook);
    for (DisplaySystem::ObserverToken observer : observers)
        system_->removeObserver(observer);
}

void DisplayWatch::scheduleLook(std::uint64_t timer) {
    std::weak_ptr<DisplayWatch> weak = weak_from_this();
    nextLook_ = queue_->asyncAfter(1.0, [weak, timer] {
        if (auto self = weak.lock()) self->look(timer);
    });
}

void DisplayWatch::look(std::uint64_t timer) {
    {
        std::lock_guard lock(mutex_);
        // A look left over from an earlier start, or from before stop().
        if (timer_ != timer) return;
        // Booked under the same lock as the timer test, so stop() either finds this job to cancel
        // or has already ended the timer.
        scheduleLook(timer);
    }
    refresh("the look every second");
}

void DisplayWatch::refresh(const std::string& found) {
    // Read before locking, so the platform is not called with the mutex held; the timer is
    // therefore tested afterwards.
    DisplayStatus now = status();
    DisplayStatus previous;
    {
        std::lock_guard lock(mutex_);
        if (!timer_) return;
        previous = std::exchange(current_, now);
    }
    if (now == previous) return;
    if (onSignal_) onSignal_("display " + text(now) + ", found by " + found);
    if (onChange_) onChange_(now);
}

void DisplayWatch::notified(const std::string& name) {
    if (onSignal_) onSignal_(name);
    // Only the check is queued; if a look has already found the change, refresh() sees an equal
    // status and stays quiet.
    queueRefresh(name);
}

void DisplayWatch::queueRefresh(const std::string& found) {
    std::weak_ptr<DisplayWatch> weak = weak_from_this();
    queue_->async([weak, found] {
        if (auto self = weak.lock()) self->refresh(found);
    });
}

bool DisplayWatch::declareUserActive(UserActivityKind type) {
    // Held across the platform call so that two callers cannot both pass 0 and create two
    // assertions of one kind.
    std::lock_guard lock(mutex_);
    auto kept = kept_.find(type);
    DisplaySystem::Declaration declared =
        system_->declareUserActivity(name_, type, kept == kept_.end() ? 0 : kept->second);
    lastResult_ = declared.result;
    // A failure leaves the kept ID in place, and the next call tries to renew it.
    if (declared.result != 0) return false;
    kept_[type] = declared.assertionID;
    return true;
}

std::optional<std::uint32_t> DisplayWatch::keptAssertionID(UserActivityKind type) {
    std::lock_guard lock(mutex_);
    auto kept = kept_.find(type);
    if (kept == kept_.end()) return std::nullopt;
    return kept->second;
}

std::int32_t DisplayWatch::lastDeclarationResult() {
    std::lock_guard lock(mutex_);
    return lastResult_;
}

bool DisplayWatch::releaseUserActivity(std::optional<UserActivityKind> type) {
    std::vector<std::uint32_t> released;
    {
        // Taking the IDs out under the lock gives each to one caller, so none is released twice.
        std::lock_guard lock(mutex_);
        for (UserActivityKind kind : {UserActivityKind::local, UserActivityKind::remote}) {
            if (type && *type != kind) continue;
            if (auto kept = kept_.find(kind); kept != kept_.end()) {
                released.push_back(kept->second);
                kept_.erase(kept);
            }
        }
    }
    bool succeeded = true;
    // The release stands left of `&&`, so it runs even after a failure: results 5 and 0 release
    // both and return false.
    for (std::uint32_t assertion : released)
        succeeded = system_->releaseAssertion(assertion) == 0 && succeeded;
    return succeeded;
}

} // namespace quenmire::unwired
