#pragma once

#include "desktop/LinuxDesktopFinding.h"
#include "desktop/LinuxDesktopSharer.h"
#include "desktop/LinuxServeGate.h"
#include "desktop/OverrunWatchdog.h"
#include "desktop/SharedDesktop.h"
#include "desktop/X11ProbeOutcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quenmire::desktop {

// The one way both programs open the X11 desktop they share: it finds the
// desktop session, has the desktop sharer probe the display and open its
// capture, input and clipboard, and assembles what was opened into a
// SharedDesktop, which it hands to the program's policy. The programs
// differ only in that policy: quenmire-server's watch looks again and again
// and checks the password before it opens anything; the tray opens the
// desktop afresh for each attempt of its sharing host (MainScreen), which
// asks viewers for the password itself.
//
// A capture that ends by itself is told to the SharedDesktop it became part
// of, even when it ends before the hand-over.
//
// Threads: `look` one thread at a time; the policy's callbacks are called
// on that thread, `share` and `refuse` under the gate's lock.
class SharedDesktopOpener {
  public:
    // How long opening a display may take before the log says so.
    static constexpr double overrunSeconds = 10.0;

    // Told, from any thread, once, when a capture ends by itself; `why` says how.
    using Lost = std::function<void(const std::string& why)>;
    using Log = std::function<void(const std::string& line)>;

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

    // What the program does with what the sharer decides.
    struct Policy {
        // The password, checked before anything is opened; none where the
        // program asks viewers for it itself.
        std::function<LinuxDesktopSharer::Password()> password;
        // The password cannot be used; `line` says so. Only with `password`.
        std::function<void(const std::string& line)> passwordUnusable;
        // The user's service manager started the program, so the line of an
        // unusable password says to restart it through the manager.
        bool startedByUserManager = false;
        // From now on viewers that connect are refused with `text`.
        std::function<void(const std::string& text)> refuse;
        // From now on viewers are served `desktop`.
        std::function<void(const std::shared_ptr<SharedDesktop>& desktop)> share;
        // One line for the program's log.
        Log log;
    };

    // The desktop session could not be looked for; `what()` says why, in
    // the words the log uses.
    class LookFailed : public std::runtime_error {
      public:
        explicit LookFailed(const std::string& why)
            : std::runtime_error("could not look for the desktop session: " + why) {}
    };

    // `gate` is required; it is shared with the program's stop path.
    SharedDesktopOpener(Platform platform, std::shared_ptr<LinuxServeGate> gate,
                        std::shared_ptr<OverrunWatchdog> watchdog, Policy policy);
    SharedDesktopOpener(const SharedDesktopOpener&) = delete;
    SharedDesktopOpener& operator=(const SharedDesktopOpener&) = delete;

    // Finds the desktop session and has it shared or refused through the
    // policy; true when it was shared. Throws LookFailed.
    bool look();

    // The watchdog over opening a display: a call still running after
    // `overrunSeconds` is logged through `log`.
    static std::shared_ptr<OverrunWatchdog> openingWatchdog(Log log);

  private:
    struct PendingLoss;

    LinuxDesktopSharer::Hooks hooks();

    const Platform platform_;
    const Policy policy_;
    // Used during `look` only.
    std::optional<std::string> authority_;
    std::shared_ptr<PendingLoss> pendingLoss_;
    LinuxDesktopSharer sharer_;
};

} // namespace quenmire::desktop
