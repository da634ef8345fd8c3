/*
 * Builds the set of functions through which the shared-desktop opener finds a session, probes its
 * display and opens capture, input and clipboard. Each function owns copies of what it needs,
 * since it is called long after make has returned. The three openers share one ChangedLines: a
 * failure is logged under its own kind and gives an empty result, and a success forgets that kind,
 * so that the same failure is logged again if it comes back.
 */
#include "system/X11DesktopPlatform.h"

#include "desktop/LinuxDesktopSession.h"
#include "system/LogindSessions.h"
#include "system/ServiceManagerEnvironment.h"
#include "system/StartedByUserManager.h"
#include "x11/X11Connection.h"
#include "x11/X11DesktopOpeners.h"
#include "x11/X11Probe.h"
#include "x11/X11ScreenCapture.h"
#include "x11/X11Uncapturable.h"

#include <map>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace quenmire::system::X11DesktopPlatform {

using desktop::LinuxDesktopSharer;
using desktop::SharedDesktopOpener;
using support::Environment;
using x11::openX11Clipboard;
using x11::openXTestInput;
using x11::X11Authority;
using x11::X11Connection;
using x11::X11Error;
using x11::X11Probe;
using x11::X11ScreenCapture;

namespace {

using Authority = std::optional<std::string>;

// Lines that are logged only when they differ from the last one of their
// kind, so that a display that keeps failing the same way is said once.
class ChangedLines {
  public:
    explicit ChangedLines(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

    // For one kind, the lines A, A, B, A are logged as A, B, A. The log is called after the lock
    // is released, so a slow log does not hold up other threads here.
    void say(const std::string& kind, const std::string& line) {
        {
            std::lock_guard guard(lock_);
            // A new kind starts out as an empty string, so an empty first line would not be
            // logged.
            auto& last = last_[kind];
            if (last == line) return;
            last = line;
        }
        log_(line);
    }
    void forget(const std::string& kind) {
        std::lock_guard guard(lock_);
        last_.erase(kind);
    }

  private:
    const std::function<void(const std::string&)> log_;
    std::mutex lock_;
    std::map<std::string, std::string> last_;
};

// The cookie for `display` from the file the finding names, else from the
// file Xlib reads by default; none lets Xlib look as usual.
std::optional<X11Authority> cookie(const Environment& own, const std::string& display,
                                   const Authority& file) {
    std::optional<std::string> path = file;
    if (!path || path->empty()) path = X11Authority::defaultFile(own);
    if (!path) return std::nullopt;
    // Only one file is read: when the finding names one that has no cookie for the display, the
    // default file is not tried.
    return X11Authority::forDisplay(display, *path);
}

// An exception_ptr can only be looked into by throwing it again. Null stands for a capture that
// stopped without an error.
std::string describe(const std::exception_ptr& error) {
    if (!error) return "the capture ended";
    try {
        std::rethrow_exception(error);
    } catch (const X11Error& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "the capture ended";
    }
}

} // namespace

SharedDesktopOpener::Platform make(const Environment& own, const std::string& name,
                                   std::function<void(const std::string& line)> log, Buses buses) {
    // Copied, not moved, because log is used again below for the input.
    auto lines = std::make_shared<ChangedLines>(log);
    SharedDesktopOpener::Platform platform;
    platform.me = getuid();
    // Asks logind afresh on each call, so sessions that began or ended since the last look are
    // seen. The manager's answer stays NotAsked unless this process is the manager's own child,
    // which keeps "not asked" apart from "could not be reached".
    platform.find = [own, buses] {
        desktop::LinuxDesktopSession::Logind logind = logindSessions(buses.system);
        desktop::LinuxDesktopSession::ManagerEnvironment manager{
            desktop::LinuxDesktopSession::ManagerEnvironment::NotAsked{}};
        if (startedByUserManager(own)) manager = serviceManagerEnvironment(getpid(), buses.user);
        return desktop::LinuxDesktopSession::finding(logind, getuid(), own, manager);
    };
    // Catches nothing, unlike the openers below: whatever the probe throws reaches the caller.
    platform.probe = [own](const std::string& display, const Authority& file,
                           const LinuxDesktopSharer::Hooks::Accept& accept) {
        return X11Probe::probe(display, cookie(own, display, file), accept);
    };
    // Has three outcomes: an open capture, an empty result after a logged failure, or a thrown
    // Uncapturable when the display can be reached but not captured.
    platform.openCapture =
        [own, name, lines](const std::string& display, const Authority& file,
                           SharedDesktopOpener::Lost lost) -> std::optional<LinuxDesktopSharer::Capture> {
        try {
            X11ScreenCapture::Options options;
            options.name = name;
            auto capture = X11ScreenCapture::open(display, cookie(own, display, file), options);
            // Set before start, so that a capture that fails straight away is still reported
            // through lost.
            capture->setOnStopped([lost](std::exception_ptr error) { lost(describe(error)); });
            capture->start();
            lines->forget("capture");
            LinuxDesktopSharer::Capture opened;
            opened.source = capture;
            opened.width = capture->width();
            opened.height = capture->height();
            opened.isXwayland = capture->connection()->isXwayland();
            opened.owner = capture->connection()->owner();
            // The capture is stopped before its connection is closed, so that it is not left
            // working on a closed one. The closure also keeps the capture alive for as long as the
            // sharer may call it.
            opened.close = [capture] {
                capture->stop();
                capture->connection()->close();
            };
            // Holds the connection directly, so giving up does not go through the capture's stop,
            // which close calls first.
            opened.abandon = [connection = capture->connection()] { connection->abandon(); };
            return opened;
        } catch (const x11::X11Uncapturable& uncapturable) {
            // The sharer's refusal says it, in the one line of advice.
            lines->forget("capture");
            // Turned into the sharer's own type so that it passes through as a refusal; the
            // handler below would have made it an empty result. A throw from one handler is not
            // caught by the next.
            throw LinuxDesktopSharer::Uncapturable(uncapturable.description());
        } catch (const std::exception& error) {
            lines->say("capture", "could not capture the X display " + display + ": " + error.what());
            return std::nullopt;
        }
    };
    // Read once, when the platform is made, and used for every input opened later.
    const auto inputTiming = x11::XTestInputTiming::from(own, log);
    platform.openInput = [own, lines, log,
                          inputTiming](const std::string& display,
                                       const Authority& file) -> std::optional<LinuxDesktopSharer::Input> {
        try {
            // A connection given up or lost is opened afresh, with the
            // cookie as it is then.
            auto input = openXTestInput(
                [own, display, file](const X11Connection::Options& options) {
                    // Runs again at each reopening, after openInput has returned, hence the
                    // captured copies of the environment, display and file path.
                    return X11Connection::open(display, cookie(own, display, file), options);
                },
                log, inputTiming);
            lines->forget("input");
            return input;
        } catch (const std::exception& error) {
            lines->say("input", "no keyboard and mouse on the X display " + display + ": " + error.what());
            return std::nullopt;
        }
    };
    platform.openClipboard =
        [own, lines](const std::string& display,
                     const Authority& file) -> std::optional<LinuxDesktopSharer::SharedClipboard> {
        try {
            // The clipboard is handed a connection that is already open, where the input gets a
            // function to open one; a failure to connect is therefore caught right here.
            auto clipboard = openX11Clipboard(X11Connection::open(display, cookie(own, display, file)));
            lines->forget("clipboard");
            return clipboard;
        } catch (const std::exception& error) {
            lines->say("clipboard", "no clipboard on the X display " + display + ": " + error.what());
            return std::nullopt;
        }
    };
    return platform;
}

} // namespace quenmire::system::X11DesktopPlatform
