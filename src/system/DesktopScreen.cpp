/*
 * Builds a function that opens the Linux desktop afresh on each call and hands it to the sharing
 * host as a capture source, an input and a clipboard. A call finds the desktop session, then runs
 * LinuxDesktopSharer with hooks that reach the X11 platform and leave the desktop or the refusal
 * in local variables. The desktop then goes into an OpenedDesktop, which forwards frame queries to
 * the capture and closes everything on stop(). A capture that ends by itself reports back to that
 * object through a weak pointer.
 */
#include "system/DesktopScreen.h"
#include "system/Uses.h"

#include "rfb/PasswordAuthenticator.h"
#include "sharing/LinuxDesktopSession.h"
#include "sharing/LinuxDesktopSharer.h"
#include "sharing/LinuxDesktopWatch.h"
#include "sharing/LinuxServeGate.h"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace quenmire::system::DesktopScreen {

namespace {

using LinuxDesktopSession::Finding;

// One attempt's opened desktop as the host's capture source: its picture is
// the desktop's capture, which the opener has already started; stopping it
// closes the capture, the input and the clipboard of this desktop alone.
class OpenedDesktop final : public CaptureSource {
  public:
    void hold(LinuxDesktopSharer::Desktop desktop) {
        std::lock_guard guard(lock_);
        // The source is copied out before the next line moves `desktop` away.
        source_ = desktop.capture.source;
        desktop_ = std::move(desktop);
    }
    // The capture ended by itself; `why` says how.
    void lost(const std::string& why) {
        StoppedAction told;
        {
            std::lock_guard guard(lock_);
            // Recorded even when no observer is set, so that a loss before start() makes start()
            // throw this reason.
            lost_ = why;
            told = onStopped_;
        }
        // Called with the lock released: the observer may call stop() or setOnStopped(), which
        // take the same non-recursive lock.
        if (told) told(std::make_exception_ptr(std::runtime_error(why)));
    }

    // The lock is held only while frames() copies the source pointer. The capture itself is asked
    // without it, so a slow frame does not hold up stop() or lost().
    int width() const override { return frames()->width(); }
    int height() const override { return frames()->height(); }
    std::string name() const override { return frames()->name(); }
    FrameBuffer snapshot() override { return frames()->snapshot(); }
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return frames()->frameGeneration(); }
    FrameBuffer latestFrame() override { return frames()->latestFrame(); }
    FrameBuffer wholeFrame() override { return frames()->wholeFrame(); }
    std::optional<std::vector<Rect>> damageBetween(const FrameBuffer& earlier,
                                                   const FrameBuffer& later) const override {
        return frames()->damageBetween(earlier, later);
    }
    std::optional<CursorShape> cursorShape() const override { return frames()->cursorShape(); }
    std::uint64_t cursorShapeChanges() const override { return frames()->cursorShapeChanges(); }

    // Opened already: only a loss before the host listens fails it.
    void start() override {
        std::lock_guard guard(lock_);
        if (lost_) throw std::runtime_error(*lost_);
    }
    void stop() override {
        std::optional<LinuxDesktopSharer::Desktop> closing;
        {
            std::lock_guard guard(lock_);
            // Emptying desktop_ under the lock lets just one of several stop() calls close the
            // desktop. The close runs after the lock is released, so a loss reported meanwhile can
            // still be recorded.
            closing = std::exchange(desktop_, std::nullopt);
        }
        if (closing) closing->close();
    }
    StoppedAction onStopped() const override {
        std::lock_guard guard(lock_);
        return onStopped_;
    }
    void setOnStopped(StoppedAction action) override {
        std::lock_guard guard(lock_);
        onStopped_ = std::move(action);
    }

  private:
    std::shared_ptr<FramebufferSource> frames() const {
        std::lock_guard guard(lock_);
        // Null until hold() has run; stop() does not clear it.
        if (!source_) throw std::logic_error("the desktop was never opened");
        return source_;
    }

    mutable std::mutex lock_;
    // Until stopped.
    std::optional<LinuxDesktopSharer::Desktop> desktop_;
    // Kept after the close, for sessions still ending: their frames are the
    // last picture.
    std::shared_ptr<FramebufferSource> source_;
    std::optional<std::string> lost_;
    StoppedAction onStopped_;
};

} // namespace

SharingParts::OpenScreen opener(Environment own, std::function<void(const std::string& line)> log,
                                X11DesktopPlatform::Buses buses) {
    // Made once, when the opener is built, and handed to the sharer of each call; the platform,
    // the sharer and the opened desktop are made anew per call.
    auto watchdog = LinuxDesktopWatch::openingWatchdog(log);
    return [own = std::move(own), log = std::move(log), buses, watchdog](const std::string& serviceName) {
        const LinuxDesktopWatch::Platform platform = X11DesktopPlatform::make(own, serviceName, log, buses);
        auto opened = std::make_shared<OpenedDesktop>();
        // For the loss callback given to the capture. OpenedDesktop keeps the capture, so a strong
        // pointer in that callback could form a cycle that is never freed.
        std::weak_ptr<OpenedDesktop> weakOpened = opened;

        std::optional<std::string> authority;
        std::optional<LinuxDesktopSharer::Desktop> desktop;
        std::optional<std::string> refusal;
        LinuxDesktopSharer::Hooks hooks;
        hooks.me = platform.me;
        // `authority` is still empty here; it is captured by reference and filled from the finding
        // before share() runs. The locals the hooks refer to are declared before the sharer and so
        // outlive it.
        hooks.probe = [&](const std::string& display, const LinuxDesktopSharer::Hooks::Accept& accept) {
            return platform.probe(display, authority, accept);
        };
        // The host has checked the password before it opens the screen, and
        // asks viewers for it itself.
        hooks.password = [] {
            return LinuxDesktopSharer::Password{
                LinuxDesktopSharer::Password::Usable{std::make_shared<PasswordAuthenticator>(std::string())}};
        };
        hooks.openCapture = [&](const std::string& display, const std::optional<std::string>& file) {
            return platform.openCapture(display, file, [weakOpened](const std::string& why) {
                if (auto attempt = weakOpened.lock()) attempt->lost(why);
            });
        };
        hooks.openInput = platform.openInput;
        hooks.openClipboard = platform.openClipboard;
        hooks.log = log;
        hooks.refuse = [&](const std::string& text) { refusal = text; };
        hooks.share = [&](const LinuxDesktopSharer::Desktop& shared) { desktop = shared; };
        hooks.passwordUnusable = [&](const std::string& line) { refusal = line; };

        Finding finding;
        try {
            finding = platform.find();
        } catch (const std::exception& error) {
            // A failed search becomes the same exception type as a refused desktop, so the host
            // has one kind of refusal to handle.
            throw SharingParts::ScreenRefused("could not look for the desktop session: " +
                                              std::string(error.what()));
        }
        if (const auto* x11 = std::get_if<Finding::X11>(&finding.value)) authority = x11->authority;
        LinuxDesktopSharer sharer(std::make_shared<LinuxServeGate>(), watchdog, std::move(hooks));
        // Success needs both a true result and a desktop left by the share hook. Otherwise the
        // last text from the refuse or passwordUnusable hook is thrown, or the no-display text if
        // neither ran.
        if (!sharer.share(finding) || !desktop)
            throw SharingParts::ScreenRefused(refusal.value_or(LinuxDesktopSession::noDisplayRefusal));
        // Passes a copy, so the input and the clipboard can still be read from `desktop` below. A
        // loss reported before this point is already recorded in `opened`.
        opened->hold(*desktop);
        return SharingParts::ScreenPieces{opened, desktop->input, desktop->clipboard};
    };
}

} // namespace quenmire::system::DesktopScreen
