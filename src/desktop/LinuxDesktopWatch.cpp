/*
 * Keeps one X11 desktop shared by running looks on a job queue. `start` builds the gate and the
 * opener and queues the first look; the opener answers through the policy's callbacks, which store
 * the desktop or the refusal text that `offer` reads under `mutex_`. A look that shares nothing
 * queues the next one, while a shared desktop pauses the looking until its loss has passed through
 * `desktopLost` and `closeLost`, which queues a look again.
 */
#include "desktop/LinuxDesktopWatch.h"

#include "desktop/LinuxDesktopSession.h"

#include <chrono>

namespace quenmire::desktop {

std::shared_ptr<LinuxDesktopWatch> LinuxDesktopWatch::make(SharedDesktopOpener::Platform platform,
                                                           std::unique_ptr<support::JobQueue> looks,
                                                           double firstLookWait) {
    return std::make_shared<LinuxDesktopWatch>(Passkey{}, std::move(platform), std::move(looks),
                                               firstLookWait);
}

LinuxDesktopWatch::LinuxDesktopWatch(Passkey, SharedDesktopOpener::Platform platform,
                                     std::unique_ptr<support::JobQueue> looks, double firstLookWait)
    : platform_(std::move(platform)), firstLookWait_(firstLookWait), looks_(std::move(looks)),
      refusal_(LinuxDesktopSession::noDisplayRefusal) {}

LinuxDesktopWatch::~LinuxDesktopWatch() {
    stop();
}

LinuxDesktop::Offer LinuxDesktopWatch::offer() const {
    std::unique_lock lock(mutex_);
    // The wait releases `mutex_`, so a look can store its result meanwhile. With a wait of 5
    // seconds and a first look that ends after 1.2, the viewer goes on at 1.2; once `looked_` is
    // set, later calls do not wait.
    if (firstLookWait_ > 0)
        firstLooked_.wait_for(lock, std::chrono::duration<double>(firstLookWait_),
                              [this] { return looked_ || stopped_; });
    // A lost desktop stays in `current_` with `gone` set until `closeLost` takes it out, and must
    // not be offered in between.
    if (!current_ || current_->gone) return Refused{refusal_};
    const auto& desktop = current_->desktop;
    return rfb::ServedDesktop{desktop, desktop->input(), desktop->clipboard()};
}

std::string LinuxDesktopWatch::announcement() const {
    return "looking for the X11 desktop to share: now, and every " + std::to_string(int(lookSeconds)) +
           " seconds while none is shared";
}

void LinuxDesktopWatch::start(Run run) {
    gate_ = std::make_shared<LinuxServeGate>();
    log_ = run.log;
    opener_ = std::make_unique<SharedDesktopOpener>(
        platform_, gate_, SharedDesktopOpener::openingWatchdog(run.log), policy(run));
    scheduleLook(0);
}

SharedDesktopOpener::Policy LinuxDesktopWatch::policy(const Run& run) {
    // Called inside a look, on the looks queue, while the look holds the watch.
    SharedDesktopOpener::Policy policy;
    policy.password = run.password;
    policy.passwordUnusable = [log = run.log, fail = run.fail](const std::string& line) {
        log(line);
        fail("the password cannot be used");
    };
    policy.startedByUserManager = run.startedByUserManager;
    policy.refuse = [this](const std::string& text) { refused(text); };
    policy.share = [this](const std::shared_ptr<SharedDesktop>& desktop) { shared(desktop); };
    policy.log = run.log;
    return policy;
}

void LinuxDesktopWatch::scheduleLook(double seconds) {
    // A weak reference: the watch owns the queue, so a queued job that owned the watch would keep
    // both alive.
    std::weak_ptr<LinuxDesktopWatch> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    if (stopped_ || !looks_) return;
    if (nextLook_) looks_->cancel(*nextLook_);
    nextLook_ = looks_->asyncAfter(seconds, [weak] {
        if (auto self = weak.lock()) self->look();
    });
}

void LinuxDesktopWatch::look() {
    {
        std::lock_guard lock(mutex_);
        nextLook_.reset();
        // A desktop marked gone counts here too: `closeLost` queues the next look once it has
        // closed it.
        if (stopped_ || current_) return;
    }
    bool sharing = false;
    try {
        // Run without `mutex_`, since `shared` and `refused` lock it from inside this call.
        sharing = opener_->look();
    } catch (const SharedDesktopOpener::LookFailed& failed) {
        // Said once per kind of failure, so that a lasting one never floods the log.
        const std::string line = failed.what();
        // Failures A, A, B, A are logged as A, B, A, since just the latest line is kept.
        if (line != lastFindFailure_) log_(line);
        lastFindFailure_ = line;
    }
    {
        std::lock_guard lock(mutex_);
        looked_ = true;
    }
    firstLooked_.notify_all();
    if (!sharing) scheduleLook(lookSeconds);
}

void LinuxDesktopWatch::shared(const std::shared_ptr<SharedDesktop>& desktop) {
    // Called under the gate's lock, so a stop cannot come in between.
    std::optional<Current> before;
    {
        std::lock_guard lock(mutex_);
        before = std::move(current_);
        current_ = Current{desktop, false};
    }
    if (before) before->desktop->stop();
    std::weak_ptr<LinuxDesktopWatch> weak = weak_from_this();
    std::weak_ptr<SharedDesktop> weakDesktop = desktop;
    // The desktop stores this hook, so a strong reference to itself would keep it from being
    // freed.
    desktop->setOnStopped([weak, weakDesktop](std::exception_ptr) {
        auto self = weak.lock();
        auto lost = weakDesktop.lock();
        if (self && lost) self->desktopLost(lost, lost->lost().value_or("the capture ended"));
    });
    // Its capture may have ended before the hand-over, unheard.
    if (const auto why = desktop->lost()) desktopLost(desktop, *why);
}

void LinuxDesktopWatch::refused(const std::string& text) {
    std::optional<Current> before;
    {
        std::lock_guard lock(mutex_);
        before = std::move(current_);
        // Moving from an optional leaves it engaged, so it has to be emptied by hand.
        current_.reset();
        refusal_ = text;
    }
    if (before) before->desktop->stop();
}

void LinuxDesktopWatch::desktopLost(const std::shared_ptr<SharedDesktop>& desktop, const std::string& why) {
    // On whichever thread found the loss, once the desktop has let its
    // sessions go: the display is closed on the looks queue (never on the
    // capture's own thread, which closing waits for).
    std::lock_guard lock(mutex_);
    // A loss can be reported twice, by the hook and by the check in `shared`, or late, for a
    // desktop already replaced. The flag and the comparison let through one report, for the
    // current desktop.
    if (!current_ || current_->desktop != desktop || current_->gone) return;
    current_->gone = true;
    refusal_ = LinuxDesktopSession::noDisplayRefusal;
    if (!looks_) return;
    std::weak_ptr<LinuxDesktopWatch> weak = weak_from_this();
    looks_->async([weak, desktop, why] {
        if (auto self = weak.lock()) self->closeLost(desktop, why);
    });
}

void LinuxDesktopWatch::closeLost(const std::shared_ptr<SharedDesktop>& desktop, const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->desktop != desktop) return;
        current_.reset();
    }
    desktop->stop();
    log_("stopped sharing the X display " + desktop->display() + ": " + why +
         "; its viewers were let go, and the server looks for a desktop to share again");
    scheduleLook(0);
}

void LinuxDesktopWatch::stop() {
    std::unique_ptr<support::JobQueue> looks;
    std::optional<Current> open;
    const auto takeEverything = [&] {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit stop, leaves the locals empty
        // and closes nothing.
        if (stopped_) return;
        stopped_ = true;
        if (nextLook_ && looks_) looks_->cancel(*nextLook_);
        nextLook_.reset();
        // Moved to a local so that the queue is destroyed after both locks are released: a look
        // under way may need them to finish.
        looks = std::move(looks_);
        open = std::move(current_);
        current_.reset();
    };
    if (gate_) {
        // Hand-over and stop both lock the gate first and `mutex_` second. A hand-over under way
        // finishes first, and its desktop is then found in `current_`; a later one does not run.
        gate_->stop([&] {
            takeEverything();
            if (open) open->desktop->stop();
        });
    } else {
        takeEverything();
    }
    // Viewers waiting for a first look that will not come now are refused.
    firstLooked_.notify_all();
    // Waits for a look under way, outside the gate that it may be waiting for.
    looks.reset();
}

} // namespace quenmire::desktop
