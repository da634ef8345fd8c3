#pragma once

#include "desktop/LinuxDesktop.h"
#include "desktop/LinuxServeGate.h"
#include "desktop/SharedDesktop.h"
#include "desktop/SharedDesktopOpener.h"
#include "support/JobQueue.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::desktop {

// The X11 desktop of the user the server runs as, shared while there is
// one: quenmire-server's policy over the shared-desktop opener. At the
// start, and every `lookSeconds` while nothing is shared, it has the opener
// find the desktop session and open it, with the server's password checked
// first; viewers are refused with the sharer's refusal until it shares, and
// then served the SharedDesktop: the display's picture, keys and pointer
// behind the key filter, and clipboard. When the desktop goes away (its
// capture ended by itself: the X server went away), the sessions watching
// it end at once, what was opened is closed, and it goes back to refusing
// and looking; a new X session is shared again without a restart.
//
// A viewer that comes before the first look has finished (the run's
// listeners are up before it starts the watch, and opening a busy display
// takes a while) waits for that look, `firstLookWait` seconds at most, and
// is then served what it found: it is never told that there is no desktop
// only because nobody has looked yet.
//
// Looks, and everything the opener does, run on the `looks` queue, one at a
// time; `offer()` may be called from any thread; `start` and `stop` come
// from the run's thread. `stop` closes whatever is open through the serve
// gate, so nothing is handed over after it, and waits for a look under way.
class LinuxDesktopWatch final : public LinuxDesktop, public std::enable_shared_from_this<LinuxDesktopWatch> {
    struct Passkey {};

  public:
    // How often it looks for a desktop while it shares none.
    static constexpr double lookSeconds = 2.0;
    // How long a viewer waits for the first look at most: the X server's
    // own time to answer.
    static constexpr double firstLookSeconds = 5.0;

    // `platform` is where it finds and opens the desktop; `looks` runs the
    // looks (a SerialQueue of its own in production); the watch is its only
    // owner, so that `stop` can wait for it.
    static std::shared_ptr<LinuxDesktopWatch> make(SharedDesktopOpener::Platform platform,
                                                   std::unique_ptr<support::JobQueue> looks,
                                                   double firstLookWait = firstLookSeconds);
    LinuxDesktopWatch(Passkey, SharedDesktopOpener::Platform platform,
                      std::unique_ptr<support::JobQueue> looks, double firstLookWait);
    ~LinuxDesktopWatch() override;

    Offer offer() const override;
    std::string announcement() const override;
    bool endsWithoutPassword() const override { return true; }
    void start(Run run) override;
    void stop() override;

  private:
    // The desktop being shared.
    struct Current {
        std::shared_ptr<SharedDesktop> desktop;
        // It went away; it is closed on the looks queue.
        bool gone = false;
    };

    SharedDesktopOpener::Policy policy(const Run& run);
    void look();
    void scheduleLook(double seconds);
    void shared(const std::shared_ptr<SharedDesktop>& desktop);
    void refused(const std::string& text);
    void desktopLost(const std::shared_ptr<SharedDesktop>& desktop, const std::string& why);
    void closeLost(const std::shared_ptr<SharedDesktop>& desktop, const std::string& why);

    SharedDesktopOpener::Platform platform_;
    const double firstLookWait_;
    std::shared_ptr<LinuxServeGate> gate_;
    std::unique_ptr<SharedDesktopOpener> opener_;
    std::function<void(const std::string&)> log_;
    // Used on the looks queue only.
    std::optional<std::string> lastFindFailure_;

    // Guards every field below. Never held while anything is closed or a
    // hook is called.
    mutable std::mutex mutex_;
    std::unique_ptr<support::JobQueue> looks_;
    std::optional<support::JobQueue::JobId> nextLook_;
    std::optional<Current> current_;
    std::string refusal_;
    bool stopped_ = false;
    // The first look has finished, shared or not; `firstLooked_` rings then,
    // and at the stop.
    bool looked_ = false;
    mutable std::condition_variable firstLooked_;
};

} // namespace quenmire::desktop
