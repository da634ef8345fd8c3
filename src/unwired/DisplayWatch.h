#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include "support/JobQueue.h"
#include "unwired/DisplaySystem.h"
#include "unwired/WatchedDisplay.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::unwired {

// Watches the main display and the login session through a DisplaySystem:
// once started it looks at the display every second on its queue, and again
// whenever the platform posts a screens-did-sleep or -wake notice, and tells
// `onSignal` and `onChange` of every change of status. Declared user
// activity renews one assertion per kind, kept until released or until the
// watcher goes.
//
// Threads: any thread may call every member. `onChange` is called on the
// queue; `onSignal` on the queue (changes) and on the notifying thread
// (notices); neither with the lock held. Set both before start(). The
// queue's jobs hold the watcher weakly. Owned by a shared_ptr.
class DisplayWatch final : public WatchedDisplay, public std::enable_shared_from_this<DisplayWatch> {
  public:
    using OnSignal = std::function<void(const std::string& line)>;

    static constexpr std::size_t longestName = 128;

    // `name` (its first 128 characters) is what user activity is declared
    // under.
    static std::shared_ptr<DisplayWatch> create(const std::string& name,
                                                std::shared_ptr<DisplaySystem> system,
                                                std::shared_ptr<support::JobQueue> queue);
    // On a queue of its own, "display".
    static std::shared_ptr<DisplayWatch> create(const std::string& name,
                                                std::shared_ptr<DisplaySystem> system);
    ~DisplayWatch() override;
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    const std::string& name() const { return name_; }

    // Read afresh: unknown outside a login session, else off or on. Never
    // dimmed.
    DisplayStatus status() override;
    std::optional<bool> locked() override;
    bool saverRunning() override { return false; }
    const OnChange& onChange() const override { return onChange_; }
    void setOnChange(OnChange action) override { onChange_ = std::move(action); }
    const OnSignal& onSignal() const { return onSignal_; }
    void setOnSignal(OnSignal action) { onSignal_ = std::move(action); }

    // False outside a login session, when already started, or when stop()
    // came while starting.
    bool start() override;
    // Harmless when not started.
    void stop() override;

    bool declareUserActive(UserActivityKind type) override;
    std::optional<std::uint32_t> keptAssertionID(UserActivityKind type);
    std::int32_t lastDeclarationResult();
    // Releases the kept assertion of `type`, or of both kinds; true when
    // every release succeeded (and when nothing was kept). A failed release
    // forgets the assertion all the same.
    bool releaseUserActivity(std::optional<UserActivityKind> type);

  private:
    DisplayWatch(const std::string& name, std::shared_ptr<DisplaySystem> system,
                 std::shared_ptr<support::JobQueue> queue);

    // With the lock held: the next once-a-second look of timer `timer`.
    void scheduleLook(std::uint64_t timer);
    void look(std::uint64_t timer);
    void refresh(const std::string& found);
    void notified(const std::string& name);
    void queueRefresh(const std::string& found);

    const std::string name_;
    const std::shared_ptr<DisplaySystem> system_;
    const std::shared_ptr<support::JobQueue> queue_;

    std::mutex mutex_;
    DisplayStatus current_ = DisplayStatus::unknown;
    // The running timer's number; none while stopped.
    std::optional<std::uint64_t> timer_;
    std::uint64_t lastTimer_ = 0;
    std::optional<support::JobQueue::JobId> nextLook_;
    std::vector<DisplaySystem::ObserverToken> observers_;
    std::map<UserActivityKind, std::uint32_t> kept_;
    std::int32_t lastResult_ = 0;

    OnChange onChange_;
    OnSignal onSignal_;
};

} // namespace quenmire::unwired
