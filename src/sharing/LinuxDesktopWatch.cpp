/*
 * Runs a loop that finds a desktop, shares it and starts over once its capture is lost. `start`
 * builds the gate and the sharer and queues a look; `look` passes the finding to the sharer, which
 * answers through the hooks into `shared` or `refused`, and these set what `offer` returns. A lost
 * capture goes from `captureLost` on the reporting thread to `closeLost` on the looks queue, which
 * closes the display and queues the next look. `mutex_` guards the state that threads share, and
 * displays are closed outside it.
 */
#include "sharing/LinuxDesktopWatch.h"
#include "sharing/Uses.h"

#include "sharing/LinuxDesktopSession.h"

#include <chrono>

namespace quenmire::sharing {

using LinuxDesktopSession::Finding;

std::shared_ptr<LinuxDesktopWatch>
LinuxDesktopWatch::make(Platform platform, std::unique_ptr<support::JobQueue> looks, double firstLookWait) {
    return std::make_shared<LinuxDesktopWatch>(Passkey{}, std::move(platform), std::move(looks),
                                               firstLookWait);
}

LinuxDesktopWatch::LinuxDesktopWatch(Passkey, Platform platform, std::unique_ptr<support::JobQueue> looks,
                                     double firstLookWait)
    : platform_(std::move(platform)), firstLookWait_(firstLookWait), looks_(std::move(looks)),
      refusal_(LinuxDesktopSession::noDisplayRefusal) {}

LinuxDesktopWatch::~LinuxDesktopWatch() {
    stop();
}

std::shared_ptr<OverrunWatchdog>
LinuxDesktopWatch::openingWatchdog(std::function<void(const std::string& line)> log) {
    return std::make_shared<OverrunWatchdog>(
        overrunSeconds, [log = std::move(log)](const std::string& label) {
            // The cast prints 10 where `std::to_string` of the double would give 10.000000.
            log("still " + label + " after " + std::to_string(int(overrunSeconds)) +
                " seconds: the X server may be stuck");
        });
}

LinuxDesktop::Offer LinuxDesktopWatch::offer() const {
    std::unique_lock lock(mutex_);
    // The wait gives up `mutex_` while it sleeps, so a look can store its result meanwhile. When
    // the time runs out, the viewer gets whatever is set by then.
    if (firstLookWait_ > 0)
        firstLooked_.wait_for(lock, std::chrono::duration<double>(firstLookWait_),
                              [this] { return looked_ || stopped_; });
    // A lost desktop stays in `current_` until the looks queue closes it, so `gone` is what turns
    // viewers away in the meantime.
    if (!current_ || current_->gone) return Refused{refusal_};
    return Shown{current_->source, current_->desktop.input, current_->desktop.clipboard};
}

std::string LinuxDesktopWatch::announcement() const {
    return "looking for the X11 desktop to share: now, and every " + std::to_string(int(lookSeconds)) +
           " seconds while none is shared";
}

void LinuxDesktopWatch::start(Run run) {
    gate_ = std::make_shared<LinuxServeGate>();
    log_ = run.log;
    sharer_ = std::make_unique<LinuxDesktopSharer>(gate_, openingWatchdog(run.log), hooks(run));
    // Comes last, because the look may run on another thread at once and uses `sharer_` and
    // `log_`.
    scheduleLook(0);
}

LinuxDesktopSharer::Hooks LinuxDesktopWatch::hooks(const Run& run) {
    // The hooks run inside `sharer_->share`, on the looks queue, while a
    // look holds the watch.
    LinuxDesktopSharer::Hooks hooks;
    hooks.me = platform_.me;
    // The sharer's probe names only the display, so the Xauthority file comes from
    // `lookAuthority_`, which `look` sets just before calling `share`.
    hooks.probe = [this](const std::string& display, const LinuxDesktopSharer::Hooks::Accept& accept) {
        return platform_.probe(display, lookAuthority_, accept);
    };
    hooks.password = run.password;
    hooks.openCapture = [this](const std::string& display, const std::optional<std::string>& authority) {
        // Numbers each capture so that a late loss report can be matched to it: once capture 4 is
        // shared, a report from capture 3 fails the serial test in `captureLost` and changes
        // nothing. The weak pointer keeps the callback from holding the watch alive.
        const std::uint64_t serial = ++lastOpened_;
        std::weak_ptr<LinuxDesktopWatch> weak = weak_from_this();
        return platform_.openCapture(display, authority, [weak, serial](const std::string& why) {
            if (auto self = weak.lock()) self->captureLost(serial, why);
        });
    };
    hooks.openInput = platform_.openInput;
    hooks.openClipboard = platform_.openClipboard;
    hooks.log = run.log;
    hooks.refuse = [this](const std::string& text) { refused(text); };
    hooks.share = [this](const LinuxDesktopSharer::Desktop& desktop) { shared(desktop); };
    hooks.passwordUnusable = [log = run.log, fail = run.fail](const std::string& line) {
        log(line);
        fail("the password cannot be used");
    };
    return hooks;
}

void LinuxDesktopWatch::scheduleLook(double seconds) {
    std::weak_ptr<LinuxDesktopWatch> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    if (stopped_ || !looks_) return;
    // Replaces a look still pending, so at most one is scheduled at a time.
    if (nextLook_) looks_->cancel(*nextLook_);
    nextLook_ = looks_->asyncAfter(seconds, [weak] {
        if (auto self = weak.lock()) self->look();
    });
}

void LinuxDesktopWatch::look() {
    {
        std::lock_guard lock(mutex_);
        nextLook_.reset();
        // While a desktop is shared, or lost but not yet closed, there is nothing to look for;
        // `closeLost` queues the next look itself.
        if (stopped_ || current_) return;
    }
    std::optional<Finding> finding;
    try {
        finding = platform_.find();
    } catch (const std::exception& error) {
        // Said once per kind of failure, so that a lasting one never floods the log.
        const std::string line = "could not look for the desktop session: " + std::string(error.what());
        if (line != lastFindFailure_) log_(line);
        lastFindFailure_ = line;
    }
    bool sharing = false;
    if (finding) {
        const auto* x11 = std::get_if<Finding::X11>(&finding->value);
        lookAuthority_ = x11 ? x11->authority : std::nullopt;
        sharing = sharer_->share(*finding);
    }
    {
        // Set even when the look failed or shared nothing, so that waiting viewers get the refusal
        // without sitting out the full wait.
        std::lock_guard lock(mutex_);
        looked_ = true;
    }
    firstLooked_.notify_all();
    if (!sharing) scheduleLook(lookSeconds);
}

void LinuxDesktopWatch::shared(const LinuxDesktopSharer::Desktop& desktop) {
    // Called under the gate's lock, so a stop cannot come in between.
    std::optional<Current> before;
    {
        std::lock_guard lock(mutex_);
        before = std::move(current_);
        current_ =
            Current{desktop, std::make_shared<EndableSource>(desktop.capture.source), lastOpened_, false};
    }
    if (before) close(*before);
}

void LinuxDesktopWatch::refused(const std::string& text) {
    std::optional<Current> before;
    {
        std::lock_guard lock(mutex_);
        before = std::move(current_);
        current_.reset();
        refusal_ = text;
    }
    if (before) close(*before);
}

void LinuxDesktopWatch::captureLost(std::uint64_t serial, const std::string& why) {
    // On whichever thread found the loss: the sessions are ended here, the
    // display is closed on the looks queue (never on the capture's own
    // thread, which closing waits for).
    std::shared_ptr<EndableSource> source;
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->serial != serial || current_->gone) return;
        current_->gone = true;
        refusal_ = LinuxDesktopSession::noDisplayRefusal;
        source = current_->source;
        if (looks_) {
            std::weak_ptr<LinuxDesktopWatch> weak = weak_from_this();
            looks_->async([weak, serial, why] {
                if (auto self = weak.lock()) self->closeLost(serial, why);
            });
        }
    }
    source->end();
}

void LinuxDesktopWatch::closeLost(std::uint64_t serial, const std::string& why) {
    std::optional<Current> lost;
    {
        std::lock_guard lock(mutex_);
        // By the time this job runs, a stop may have emptied `current_` or another desktop
        // replaced it; the serial keeps this from closing the wrong one.
        if (!current_ || current_->serial != serial) return;
        lost = std::move(current_);
        current_.reset();
    }
    close(*lost);
    log_("stopped sharing the X display " + lost->desktop.display + ": " + why +
         "; its viewers were let go, and the server looks for a desktop to share again");
    scheduleLook(0);
}

void LinuxDesktopWatch::close(const Current& current) {
    current.source->end();
    current.desktop.close();
}

void LinuxDesktopWatch::stop() {
    std::unique_ptr<support::JobQueue> looks;
    std::optional<Current> open;
    // Moves the queue and the desktop out under `mutex_`, to be closed and destroyed after it is
    // released. A second call, such as the destructor's after an explicit stop, finds `stopped_`
    // set and takes nothing.
    const auto takeEverything = [&] {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        if (nextLook_ && looks_) looks_->cancel(*nextLook_);
        nextLook_.reset();
        looks = std::move(looks_);
        open = std::move(current_);
        current_.reset();
    };
    // There is no gate if `start` never ran, and then no desktop can have been shared either.
    if (gate_) {
        gate_->stop([&] {
            takeEverything();
            if (open) close(*open);
        });
    } else {
        takeEverything();
    }
    // Viewers waiting for a first look that will not come now are refused.
    firstLooked_.notify_all();
    // Waits for a look under way, outside the gate that it may be waiting for.
    looks.reset();
}

} // namespace quenmire::sharing
