#pragma once

#include "sharing/EndableSource.h"
#include "sharing/LinuxDesktop.h"
#include "sharing/LinuxDesktopFinding.h"
#include "sharing/LinuxDesktopSharer.h"
#include "sharing/Uses.h"
#include "support/JobQueue.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::sharing {

// The X11 desktop of the user the server runs as, shared while there is
// one. At the start, and every `lookSeconds` while nothing is shared, it
// finds the desktop session and hands the finding to the desktop sharer;
// viewers are refused with the sharer's refusal until it shares, and then
// served the display's picture, keys and pointer, and clipboard. When the
// capture ends by itself (the X server went away), the sessions watching it
// end at once, what was opened is closed, and it goes back to refusing and
// looking; a new X session is shared again without a restart.
//
// A viewer that comes before the first look has finished (the run's
// listeners are up before it starts the watch, and opening a busy display
// takes a while) waits for that look, `firstLookWait` seconds at most, and
// is then served what it found: it is never told that there is no desktop
// only because nobody has looked yet.
//
// Looks, and everything the sharer does, run on the `looks` queue, one at a
// time; `offer()` may be called from any thread; `start` and `stop` come
// from the run's thread. `stop` closes whatever is open through the serve
// gate, so nothing is handed over after it, and waits for a look under way.
class LinuxDesktopWatch final : public LinuxDesktop, public std::enable_shared_from_this<LinuxDesktopWatch> {
    struct Passkey {};

  public:
    // How often it looks for a desktop while it shares none.
    static constexpr double lookSeconds = 2.0;
    // How long opening a display may take before the log says so.
    static constexpr double overrunSeconds = 10.0;
    // How long a viewer waits for the first look at most: the X server's
    // own time to answer.
    static constexpr double firstLookSeconds = 5.0;

    // Told, from any thread, once, when a capture ends by itself; `why` says how.
    using Lost = std::function<void(const std::string& why)>;

    // The platform's side: finding the desktop session and opening its display.
    struct Platform {
        // The user the server runs as.
        std::uint32_t me = 0;
        // Gathers what the finder needs and makes a finding.
        std::function<LinuxDesktopSession::Finding()> find;
        // Probes the display with the Xauthority file `authority` (none: the
        // process's own).
        std::function<X11ProbeOutcome(const std::string& display, const std::optional<std::string>& authority,
                                      const LinuxDesktopSharer::Hooks::Accept& accept)>
            probe;
        // Opens and starts the capture; `lost` is told when it ends by itself.
        std::function<std::optional<LinuxDesktopSharer::Capture>(
            const std::string& display, const std::optional<std::string>& authority, Lost lost)>
            openCapture;
        LinuxDesktopSharer::Hooks::OpenInput openInput;
        LinuxDesktopSharer::Hooks::OpenClipboard openClipboard;
    };

    // `looks` runs the looks (a SerialQueue of its own in production); the
    // watch is its only owner, so that `stop` can wait for it.
    static std::shared_ptr<LinuxDesktopWatch> make(Platform platform,
                                                   std::unique_ptr<support::JobQueue> looks,
                                                   double firstLookWait = firstLookSeconds);
    // The watchdog over opening a display: a call still running after
    // `overrunSeconds` is logged through `log`.
    static std::shared_ptr<OverrunWatchdog> openingWatchdog(std::function<void(const std::string& line)> log);
    LinuxDesktopWatch(Passkey, Platform platform, std::unique_ptr<support::JobQueue> looks,
                      double firstLookWait);
    ~LinuxDesktopWatch() override;

    Offer offer() const override;
    std::string announcement() const override;
    void start(Run run) override;
    void stop() override;

  private:
    // The desktop being shared.
    struct Current {
        LinuxDesktopSharer::Desktop desktop;
        std::shared_ptr<EndableSource> source;
        std::uint64_t serial = 0;
        // Its capture ended; it is closed on the looks queue.
        bool gone = false;
    };

    LinuxDesktopSharer::Hooks hooks(const Run& run);
    void look();
    void scheduleLook(double seconds);
    void shared(const LinuxDesktopSharer::Desktop& desktop);
    void refused(const std::string& text);
    void captureLost(std::uint64_t serial, const std::string& why);
    void closeLost(std::uint64_t serial, const std::string& why);
    static void close(const Current& current);

    const Platform platform_;
    const double firstLookWait_;
    std::shared_ptr<LinuxServeGate> gate_;
    std::unique_ptr<LinuxDesktopSharer> sharer_;
    std::function<void(const std::string&)> log_;
    // Used on the looks queue only.
    std::optional<std::string> lookAuthority_;
    std::uint64_t lastOpened_ = 0;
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

} // namespace quenmire::sharing
