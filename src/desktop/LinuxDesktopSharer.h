#pragma once

#include "desktop/LinuxDesktopFinding.h"
#include "desktop/LinuxServeGate.h"
#include "desktop/OverrunWatchdog.h"
#include "desktop/X11ProbeOutcome.h"
#include "rfb/Clipboard.h"
#include "rfb/FramebufferSource.h"
#include "rfb/InputSink.h"
#include "rfb/ServedDesktop.h"
#include "rfb/VNCAuthenticator.h"
#include "support/Environment.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace quenmire::desktop {

// Turns a finding of the desktop-session finder into a shared desktop or a
// refusal. For an X11 finding it probes the X server, refuses one that
// belongs to another user or to a Wayland session, checks that the password
// is usable (where it is given one to check), opens the capture, the keyboard-and-mouse injection and the
// clipboard on the display, makes sure all three reached the same X server,
// and hands the result over. Any other finding, and every failure on the
// way, logs one piece of advice (not again while it stays the same) and
// has viewers refused with a one-line reason. Whatever it opened and does
// not hand over, it closes.
//
// Every platform operation comes in through `Hooks`. `share` must be called
// from one thread at a time; the gate is shared with the server's stop path,
// so nothing is handed over or refused once the stop has begun. The open
// hooks run outside the gate's lock.
class LinuxDesktopSharer {
  public:
    using Owner = std::optional<std::uint32_t>;
    using Close = std::function<void()>;

    // An opened screen capture of an X display.
    struct Capture {
        std::shared_ptr<rfb::FramebufferSource> source;
        int width = 0;
        int height = 0;
        // The X server is Xwayland.
        bool isXwayland = false;
        // The X server's owner; none when unknown.
        Owner owner;
        // Closes the capture's connection.
        Close close;
        // Gives the X server up, from any thread, even while `close` runs:
        // whatever waits on it returns. Empty: nothing to give up.
        Close abandon;
    };
    // Opened keyboard and mouse injection.
    struct Input {
        std::shared_ptr<rfb::InputSink> sink;
        Owner owner;
        Close close;
        Close abandon;
    };
    // An opened clipboard.
    struct SharedClipboard {
        std::shared_ptr<rfb::Clipboard> clipboard;
        Owner owner;
        Close close;
        Close abandon;
    };

    // What is handed over for sharing. It carries the close callbacks of all
    // that was opened for it, so that whoever replaces it, or stops the
    // server, closes everything (`close()`).
    struct Desktop {
        std::string display;
        // The capture's picture, the input (none: view-only) and the
        // clipboard (none: no clipboard).
        rfb::ServedDesktop served;
        // Close the capture's connection, the input and the clipboard;
        // empty when there is none.
        Close closeCapture;
        Close closeInput;
        Close closeClipboard;
        // Give up the X server of each, as the parts' `abandon`.
        Close abandonCapture;
        Close abandonInput;
        Close abandonClipboard;

        // Closes the capture, the input and the clipboard.
        void close() const;
        // Gives up the X server under all three, from any thread, so that a
        // `close` under way need not wait for it.
        void abandon() const;
    };

    // Thrown by `Hooks::openCapture` for an X server that answered but whose
    // screen cannot be captured; `what()` says what it lacks.
    class Uncapturable : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    // The server's password.
    struct Password {
        // The authenticator viewers must satisfy.
        struct Usable {
            std::shared_ptr<const rfb::VNCAuthenticator> authenticator;
            bool operator==(const Usable&) const = default;
        };
        // Why the password cannot be used.
        struct Unusable {
            std::string why;
            bool operator==(const Unusable&) const = default;
        };
        std::variant<Usable, Unusable> value;
        bool operator==(const Password&) const = default;
    };

    // The platform operations.
    struct Hooks {
        using Accept = std::function<bool(Owner owner)>;
        using OpenCapture = std::function<std::optional<Capture>(
            const std::string& display, const std::optional<std::string>& authority)>;
        using OpenInput = std::function<std::optional<Input>(const std::string& display,
                                                             const std::optional<std::string>& authority)>;
        using OpenClipboard = std::function<std::optional<SharedClipboard>(
            const std::string& display, const std::optional<std::string>& authority)>;

        // The user the server runs as.
        std::uint32_t me = 0;
        // Probes the X display; `accept` tells whether an X server of that
        // owner may be shared, and may be called only until `probe` returns.
        std::function<X11ProbeOutcome(const std::string& display, const Accept& accept)> probe;
        // The password, checked before anything is opened; none where the
        // owner asks viewers for it itself.
        std::function<Password()> password;
        // None when the display could not be opened (the hook logs why);
        // throws Uncapturable when it was, but its screen cannot be captured.
        OpenCapture openCapture;
        OpenInput openInput;
        OpenClipboard openClipboard;
        // One line for the server's log.
        std::function<void(const std::string& line)> log;
        // From now on viewers that connect are refused with `text`.
        std::function<void(const std::string& text)> refuse;
        // From now on viewers are served `desktop`.
        std::function<void(const Desktop& desktop)> share;
        // The server cannot go on because of its password; `line` says so.
        std::function<void(const std::string& line)> passwordUnusable;
        // The user's service manager started the server, so that is how it
        // is started again.
        bool startedByUserManager = false;
    };

    // `gate` is required; with no `watchdog` the open hooks are not watched.
    LinuxDesktopSharer(std::shared_ptr<LinuxServeGate> gate, std::shared_ptr<OverrunWatchdog> watchdog,
                       Hooks hooks);
    LinuxDesktopSharer(const LinuxDesktopSharer&) = delete;
    LinuxDesktopSharer& operator=(const LinuxDesktopSharer&) = delete;

    // True when the finding's desktop was handed to `hooks.share`; false
    // when it was refused, the password was unusable, or the server is
    // stopping.
    bool share(const LinuxDesktopSession::Finding& finding);

    // "not starting: " (or "stopping: " when `running`), the reason, and how
    // to start again.
    static std::string passwordStopLine(const std::string& reason, bool running, bool startedByUserManager);
    // How a person starts the server again, the way it was started: through
    // the user's service manager when that started it, else by hand.
    static std::string startAgain(bool startedByUserManager);
    // `environment` with DISPLAY, XAUTHORITY and XDG_CURRENT_DESKTOP set to
    // the values given; an absent value leaves its entry as it was.
    static support::Environment keepAwakeEnvironment(const support::Environment& environment,
                                                     const std::optional<std::string>& display,
                                                     const std::optional<std::string>& authority,
                                                     const std::optional<std::string>& desktopName);

  private:
    using Finding = LinuxDesktopSession::Finding;
    // What one attempt has opened and not handed over.
    struct Opened;

    // The steps of sharing an X11 finding, in order. Each step that can
    // fail refuses (or reports the password) itself and returns false or
    // nothing; what was opened is closed when `Opened` goes.
    bool shareX11(const Finding& finding, const Finding::X11& x11);
    // Logs the desktop found, once while it stays the same.
    void logDesktop(const Finding::X11& x11);
    bool probeAccepts(const Finding& finding, const Finding::X11& x11);
    std::shared_ptr<const rfb::VNCAuthenticator> usableAuthenticator();
    // Opens the capture and refuses an X server of another user or of a
    // Wayland session.
    bool openCapture(const Finding& finding, const Finding::X11& x11, Opened& opened);
    void openInputAndClipboard(const Finding::X11& x11, Opened& opened);
    // The refusal when the connections reached X servers of different
    // owners; none when they all reached the same one.
    static std::optional<std::string> ownersApart(const std::string& display, const Opened& opened);
    static Desktop desktopOf(const Finding::X11& x11, const Opened& opened);
    // Shares `desktop` unless the server is stopping; true when it did.
    bool handOver(const Desktop& desktop, Opened& opened);
    void refuse(const LinuxDesktopSession::Finding& finding);
    template <typename Open> auto watched(const std::string& label, Open&& open);
    static std::string whose(Owner owner);

    std::shared_ptr<LinuxServeGate> gate_;
    std::shared_ptr<OverrunWatchdog> watchdog_;
    Hooks hooks_;
    std::optional<std::string> lastDesktopLine_;
    std::optional<std::string> lastAdvice_;
    bool refusing_ = false;
};

} // namespace quenmire::desktop
