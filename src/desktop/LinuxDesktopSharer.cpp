#include "desktop/LinuxDesktopSharer.h"

#include "desktop/LinuxDesktopSession.h"

namespace quenmire::desktop {

using rfb::VNCAuthenticator;
using support::Environment;

using LinuxDesktopSession::Finding;

namespace {

// Why the password cannot be used; none when it can. A desktop is never
// shared without a password to ask for.
std::optional<std::string> unusable(const LinuxDesktopSharer::Password& password) {
    if (const auto* problem = std::get_if<LinuxDesktopSharer::Password::Unusable>(&password.value))
        return problem->why;
    if (!std::get<LinuxDesktopSharer::Password::Usable>(password.value).authenticator)
        return "no password is set (quenmire-server --setup sets one)";
    return std::nullopt;
}

} // namespace

// What one attempt has opened and not handed over: closed when the attempt
// gives up, however it ends, so that nothing opened is left behind.
struct LinuxDesktopSharer::Opened {
    std::optional<Capture> capture;
    std::optional<Input> input;
    std::optional<SharedClipboard> clipboard;

    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { close(); }

    void close() {
        closeOne(capture);
        closeOne(input);
        closeOne(clipboard);
    }
    // The desktop now owns what was opened.
    void handedOver() {
        capture.reset();
        input.reset();
        clipboard.reset();
    }

  private:
    template <typename Part> static void closeOne(std::optional<Part>& part) {
        if (!part) return;
        auto close = std::move(part->close);
        part.reset();
        if (close) close();
    }
};

void LinuxDesktopSharer::Desktop::close() const {
    if (closeCapture) closeCapture();
    if (closeInput) closeInput();
    if (closeClipboard) closeClipboard();
}

void LinuxDesktopSharer::Desktop::abandon() const {
    if (abandonCapture) abandonCapture();
    if (abandonInput) abandonInput();
    if (abandonClipboard) abandonClipboard();
}

LinuxDesktopSharer::LinuxDesktopSharer(std::shared_ptr<LinuxServeGate> gate,
                                       std::shared_ptr<OverrunWatchdog> watchdog, Hooks hooks)
    : gate_(std::move(gate)), watchdog_(std::move(watchdog)), hooks_(std::move(hooks)) {}

bool LinuxDesktopSharer::share(const Finding& finding) {
    if (const auto* x11 = std::get_if<Finding::X11>(&finding.value)) return shareX11(finding, *x11);
    refuse(finding);
    return false;
}

template <typename Open> auto LinuxDesktopSharer::watched(const std::string& label, Open&& open) {
    if (watchdog_) return watchdog_->run(label, std::forward<Open>(open));
    return std::forward<Open>(open)();
}

bool LinuxDesktopSharer::shareX11(const Finding& finding, const Finding::X11& x11) {
    logDesktop(x11);
    if (!probeAccepts(finding, x11)) return false;
    // The viewers' password is asked afresh at each connection; a share
    // begins only while there is one.
    if (hooks_.password && !usableAuthenticator()) return false;

    Opened opened;
    if (!openCapture(finding, x11, opened)) return false;
    if (gate_->isStopping()) return false;
    openInputAndClipboard(x11, opened);
    if (const auto why = ownersApart(x11.display, opened)) {
        opened.close();
        refuse({Finding::NoDisplay{*why}});
        return false;
    }
    return handOver(desktopOf(x11, opened), opened);
}

void LinuxDesktopSharer::logDesktop(const Finding::X11& x11) {
    const auto line = "the desktop: the X display " + x11.display + ", from " + x11.from;
    if (line != lastDesktopLine_) {
        hooks_.log(line);
        lastDesktopLine_ = line;
    }
}

bool LinuxDesktopSharer::probeAccepts(const Finding& finding, const Finding::X11& x11) {
    const auto& display = x11.display;
    // `accept` is only called while the probe runs.
    std::optional<std::string> declined;
    const Hooks::Accept accept = [&](Owner owner) {
        declined = LinuxDesktopSession::foreignDisplay(finding, owner, hooks_.me);
        return !declined;
    };
    const auto probed = hooks_.probe(display, accept);
    if (std::holds_alternative<X11ProbeOutcome::Declined>(probed.value)) {
        refuse({Finding::NoDisplay{
            declined.value_or("the X server at " + display + " is not this user's, so it is not shared")}});
        return false;
    }
    if (std::holds_alternative<X11ProbeOutcome::Silent>(probed.value)) {
        refuse({Finding::Unopened{display, x11.from}});
        return false;
    }
    if (std::holds_alternative<X11ProbeOutcome::Unreachable>(probed.value)) {
        if (finding.displayFromEnvironment())
            refuse({Finding::NoDisplay{"nothing is listening at the X display " + display + " (from " +
                                       x11.from + ")"}});
        else
            refuse({Finding::Unopened{display, x11.from}});
        return false;
    }
    return true;
}

std::shared_ptr<const VNCAuthenticator> LinuxDesktopSharer::usableAuthenticator() {
    const auto password = hooks_.password();
    if (const auto why = unusable(password)) {
        hooks_.passwordUnusable(passwordStopLine(*why, refusing_, hooks_.startedByUserManager));
        return nullptr;
    }
    return std::get<Password::Usable>(password.value).authenticator;
}

bool LinuxDesktopSharer::openCapture(const Finding& finding, const Finding::X11& x11, Opened& opened) {
    const auto& display = x11.display;
    try {
        opened.capture = watched("opening the X display " + display,
                                 [&] { return hooks_.openCapture(display, x11.authority); });
    } catch (const Uncapturable& uncapturable) {
        refuse({Finding::Uncapturable{display, x11.from, uncapturable.what()}});
        return false;
    }
    if (!opened.capture) {
        refuse({Finding::Unopened{display, x11.from}});
        return false;
    }
    if (const auto foreign = LinuxDesktopSession::foreignDisplay(finding, opened.capture->owner, hooks_.me)) {
        opened.close();
        refuse({Finding::NoDisplay{*foreign}});
        return false;
    }
    if (opened.capture->isXwayland) {
        opened.close();
        refuse({Finding::Wayland{"the X server at " + display + " is Xwayland, a Wayland session's"}});
        return false;
    }
    return true;
}

void LinuxDesktopSharer::openInputAndClipboard(const Finding::X11& x11, Opened& opened) {
    const auto& display = x11.display;
    opened.input = watched("opening the X display " + display + " for keyboard and mouse",
                           [&] { return hooks_.openInput(display, x11.authority); });
    opened.clipboard = watched("opening the X display " + display + " for the clipboard",
                               [&] { return hooks_.openClipboard(display, x11.authority); });
}

std::optional<std::string> LinuxDesktopSharer::ownersApart(const std::string& display, const Opened& opened) {
    const auto captureOwner = opened.capture->owner;
    // Two owners match when both are unknown or both known and equal.
    std::vector<std::string> elsewhere;
    if (opened.input && opened.input->owner != captureOwner)
        elsewhere.push_back("keyboard and mouse's to " + whose(opened.input->owner));
    if (opened.clipboard && opened.clipboard->owner != captureOwner)
        elsewhere.push_back("the clipboard's to " + whose(opened.clipboard->owner));
    if (elsewhere.empty()) return std::nullopt;
    std::string items = "the capture's to " + whose(captureOwner);
    for (const auto& item : elsewhere)
        items += ", " + item;
    return "the X display " + display + " led the server's connections to different X servers -- " + items +
           " -- so someone else holds that display's socket name, and it is not shared";
}

LinuxDesktopSharer::Desktop LinuxDesktopSharer::desktopOf(const Finding::X11& x11, const Opened& opened) {
    Desktop desktop;
    desktop.display = x11.display;
    desktop.served.source = opened.capture->source;
    desktop.closeCapture = opened.capture->close;
    desktop.abandonCapture = opened.capture->abandon;
    if (opened.input) {
        desktop.served.input = opened.input->sink;
        desktop.closeInput = opened.input->close;
        desktop.abandonInput = opened.input->abandon;
    }
    if (opened.clipboard) {
        desktop.served.clipboard = opened.clipboard->clipboard;
        desktop.closeClipboard = opened.clipboard->close;
        desktop.abandonClipboard = opened.clipboard->abandon;
    }
    return desktop;
}

bool LinuxDesktopSharer::handOver(const Desktop& desktop, Opened& opened) {
    return gate_->commit([&] {
        // Shared before it is said: a viewer that comes on the line is
        // served the screen, not the refusal of a moment before.
        hooks_.share(desktop);
        opened.handedOver();
        hooks_.log("sharing this Linux screen (" + std::to_string(opened.capture->width) + "x" +
                   std::to_string(opened.capture->height) + ")");
        hooks_.log(desktop.served.input ? "accepting keyboard and mouse (XTest)"
                                        : "input unavailable; view-only");
        hooks_.log(desktop.served.clipboard ? "clipboard shared (both directions)" : "clipboard unavailable");
    });
}

void LinuxDesktopSharer::refuse(const Finding& finding) {
    // Refused before it is said: a viewer that comes on the line is told
    // this finding's reason, not the one of the look before.
    const auto text = finding.refusal().value_or(LinuxDesktopSession::noDisplayRefusal);
    if (gate_->commit([&] { hooks_.refuse(text); })) refusing_ = true;
    const auto advice = finding.advice().value_or("not sharing this screen");
    if (advice != lastAdvice_) {
        hooks_.log(advice);
        lastAdvice_ = advice;
    }
}

std::string LinuxDesktopSharer::whose(Owner owner) {
    if (!owner) return "an unknown owner's";
    if (*owner == 0) return "root's";
    return "uid " + std::to_string(*owner) + "'s";
}

std::string LinuxDesktopSharer::passwordStopLine(const std::string& reason, bool running,
                                                 bool startedByUserManager) {
    return (running ? "stopping: " : "not starting: ") + reason + " -- once that is put right, " +
           startAgain(startedByUserManager);
}

std::string LinuxDesktopSharer::startAgain(bool startedByUserManager) {
    // A server started by hand may have no unit at all, and restarting the
    // unit would not start the copy that the person ran.
    return startedByUserManager ? "start the server again: systemctl --user restart quenmire-server"
                                : "run quenmire-server again";
}

Environment LinuxDesktopSharer::keepAwakeEnvironment(const Environment& environment,
                                                     const std::optional<std::string>& display,
                                                     const std::optional<std::string>& authority,
                                                     const std::optional<std::string>& desktopName) {
    auto adopted = environment;
    if (display) adopted["DISPLAY"] = *display;
    if (authority) adopted["XAUTHORITY"] = *authority;
    if (desktopName) adopted["XDG_CURRENT_DESKTOP"] = *desktopName;
    return adopted;
}

} // namespace quenmire::desktop
