/*
 * Reports whether the main display is on or off and holds the user-activity assertions declared
 * under one name. Between start() and stop() a look every second and the two screen notices both
 * reach refresh() through the job queue, and onChange_ hears only a reading that differs from the
 * last. mutex_ guards the timer number, the pending look, the observers, the last reading and the
 * kept assertions. Queued jobs and observers hold weak pointers, so they never keep the object
 * alive. Assertions do not depend on start() or stop(); they last until released or until
 * destruction.
 */
#include "mac-host/SystemMacDisplay.h"

#include "support/SerialQueue.h"
#include "support/Unicode.h"

#include <utility>

namespace RemoteFramebufferServer {

namespace {

// Cuts between grapheme clusters, not bytes, so a letter with combining marks is kept or dropped
// whole.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::vector<std::string> characters = Support::graphemeClusters(text);
    if (characters.size() <= count) return text;
    std::string kept;
    for (std::size_t i = 0; i < count; ++i) kept += characters[i];
    return kept;
}

} // namespace

// The object must be owned by a shared_ptr, because start() and the queued jobs take
// weak_from_this().
std::shared_ptr<SystemMacDisplay> SystemMacDisplay::create(const std::string& name,
                                                           std::shared_ptr<DisplaySystem> system,
                                                           std::shared_ptr<Support::JobQueue> queue) {
    return std::shared_ptr<SystemMacDisplay>(new SystemMacDisplay(name, std::move(system), std::move(queue)));
}

std::shared_ptr<SystemMacDisplay> SystemMacDisplay::create(const std::string& name,
                                                           std::shared_ptr<DisplaySystem> system) {
    return create(name, std::move(system), std::make_shared<Support::SerialQueue>("com.quenmirelabs.server.display"));
}

SystemMacDisplay::SystemMacDisplay(const std::string& name, std::shared_ptr<DisplaySystem> system,
                                   std::shared_ptr<Support::JobQueue> queue)
    : name_(firstCharacters(name, longestName)), system_(std::move(system)), queue_(std::move(queue)) {}

SystemMacDisplay::~SystemMacDisplay() {
    stop();
    releaseUserActivity(std::nullopt);
}

DisplayStatus SystemMacDisplay::status() {
    if (!system_->sessionDictionary()) return DisplayStatus::unknown;
    return system_->mainDisplayAsleep() ? DisplayStatus::off : DisplayStatus::on;
}

std::optional<bool> SystemMacDisplay::locked() { return MacSessionLock::locked(system_->sessionDictionary()); }

// False without a session, when already started, or when a stop() overtakes this call.
bool SystemMacDisplay::start() {
    if (!system_->sessionDictionary()) return false;
    std::uint64_t timer;
    {
        std::lock_guard lock(mutex_);
        if (timer_) return false;
        // Numbers only grow: after a start (1), a stop and a start (2), a leftover look carrying 1
        // no longer matches and ends its chain.
        timer = ++lastTimer_;
        timer_ = timer;
        scheduleLook(timer);
    }
    std::weak_ptr<SystemMacDisplay> weak = weak_from_this();
    std::vector<DisplaySystem::ObserverToken> observers;
    for (const char* notice : {"screensDidSleep", "screensDidWake"}) {
        observers.push_back(system_->addObserver(notice, [weak, notice] {
            if (auto self = weak.lock()) self->notified(notice);
        }));
    }
    {
        std::unique_lock lock(mutex_);
        // The observers were added without the lock, so a stop() in between found observers_
        // empty. They are stored only while this start is still current; otherwise they are
        // removed here, since nothing else holds their tokens.
        if (timer_ == timer) {
            observers_ = observers;
            lock.unlock();
            queueRefresh("starting");
            return true;
        }
    }
    for (DisplaySystem::ObserverToken observer : observers) system_->removeObserver(observer);
    return false;
}

void SystemMacDisplay::stop() {
    std::optional<Support::JobQueue::JobId> nextLook;
    std::vector<DisplaySystem::ObserverToken> observers;
    {
        std::lock_guard lock(mutex_);
        timer_.reset();
        nextLook = std::exchange(nextLook_, std::nullopt);
        observers = std::exchange(observers_, {});
        // Back to unknown, so that the first on or off reading after another start counts as a
        // change.
        current_ = DisplayStatus::unknown;
    }
    if (nextLook) queue_->cancel(*nextLook);
    for (DisplaySystem::ObserverToken observer : observers) system_->removeObserver(observer);
}

void SystemMacDisplay::scheduleLook(std::uint64_t timer) {
    std::weak_ptr<SystemMacDisplay> weak = weak_from_this();
    nextLook_ = queue_->asyncAfter(1.0, [weak, timer] {
        if (auto self = weak.lock()) self->look(timer);
    });
}

void SystemMacDisplay::look(std::uint64_t timer) {
    {
        std::lock_guard lock(mutex_);
        // A look left over from an earlier start, or from before stop().
        if (timer_ != timer) return;
        // Scheduled under the same lock as the check, so a stop() either comes first and prevents
        // it or finds it in nextLook_ to cancel.
        scheduleLook(timer);
    }
    refresh("the look every second");
}

void SystemMacDisplay::refresh(const std::string& found) {
    DisplayStatus now = status();
    DisplayStatus previous;
    {
        std::lock_guard lock(mutex_);
        // A stop() that came while the status was being read discards the reading.
        if (!timer_) return;
        previous = std::exchange(current_, now);
    }
    if (now == previous) return;
    // The lock is already released here, so a callback that calls stop() does not block on mutex_.
    if (onSignal_) onSignal_("display " + text(now) + ", found by " + found);
    if (onChange_) onChange_(now);
}

void SystemMacDisplay::notified(const std::string& name) {
    if (onSignal_) onSignal_("NSWorkspace " + name);
    queueRefresh("NSWorkspace " + name);
}

void SystemMacDisplay::queueRefresh(const std::string& found) {
    std::weak_ptr<SystemMacDisplay> weak = weak_from_this();
    queue_->async([weak, found] {
        if (auto self = weak.lock()) self->refresh(found);
    });
}

bool SystemMacDisplay::declareUserActive(MacUserActiveType type) {
    std::lock_guard lock(mutex_);
    auto kept = kept_.find(type);
    // Passes the ID kept for this type, or 0 when there is none. A failed call leaves the kept ID
    // in place, still to be released.
    DisplaySystem::Declaration declared =
        system_->declareUserActivity(name_, type, kept == kept_.end() ? 0 : kept->second);
    lastResult_ = declared.result;
    if (declared.result != 0) return false;
    kept_[type] = declared.assertionID;
    return true;
}

std::optional<std::uint32_t> SystemMacDisplay::keptAssertionID(MacUserActiveType type) {
    std::lock_guard lock(mutex_);
    auto kept = kept_.find(type);
    if (kept == kept_.end()) return std::nullopt;
    return kept->second;
}

std::int32_t SystemMacDisplay::lastDeclarationResult() {
    std::lock_guard lock(mutex_);
    return lastResult_;
}

bool SystemMacDisplay::releaseUserActivity(std::optional<MacUserActiveType> type) {
    std::vector<std::uint32_t> released;
    {
        std::lock_guard lock(mutex_);
        for (MacUserActiveType kind : {MacUserActiveType::local, MacUserActiveType::remote}) {
            if (type && *type != kind) continue;
            if (auto kept = kept_.find(kind); kept != kept_.end()) {
                // IDs leave the map under the lock, so two callers cannot release the same one;
                // they are forgotten even if the release then fails.
                released.push_back(kept->second);
                kept_.erase(kept);
            }
        }
    }
    bool succeeded = true;
    // The release stands before `&& succeeded` so that it still runs after an earlier failure.
    for (std::uint32_t assertion : released) succeeded = system_->releaseAssertion(assertion) == 0 && succeeded;
    return succeeded;
}

} // namespace RemoteFramebufferServer
