/*
 * Turns one look into a shared desktop or a refusal. `look` has the platform find the session and
 * passes the finding to `sharer_`, which calls back through the hooks built once in the
 * constructor. What a hook needs from the look under way travels in two members: `authority_` for
 * the probe, and `pendingLoss_`, which links the capture just opened to the SharedDesktop made
 * from it.
 */
#include "desktop/SharedDesktopOpener.h"

#include "desktop/LinuxDesktopSession.h"

#include <mutex>
#include <utility>

namespace quenmire::desktop {

using LinuxDesktopSession::Finding;

// Where the end of one opened capture goes: to the desktop it became part
// of, or, before the hand-over, kept for that desktop.
struct SharedDesktopOpener::PendingLoss {
    void lost(const std::string& why) {
        std::shared_ptr<SharedDesktop> desktop;
        {
            std::lock_guard guard(lock);
            if (ended) return;
            ended = why;
            desktop = to.lock();
        }
        if (desktop) desktop->lose(why);
    }
    // Settles a race with `lost` through `lock`: if the capture ends first, `ended` is found here;
    // if the hand-over comes first, `lost` finds the desktop in `to`. Either way one of them calls
    // `lose`, after releasing the lock.
    void handedTo(const std::shared_ptr<SharedDesktop>& desktop) {
        std::optional<std::string> before;
        {
            std::lock_guard guard(lock);
            to = desktop;
            before = ended;
        }
        if (before) desktop->lose(*before);
    }

    std::mutex lock; // guards the fields below
    // How the capture ended, once it has.
    std::optional<std::string> ended;
    // Weak, so that the capture's hook, which holds this record, does not keep the desktop alive.
    std::weak_ptr<SharedDesktop> to;
};

// `hooks()` reads `platform_` and `policy_`, so both must stay declared before `sharer_`.
SharedDesktopOpener::SharedDesktopOpener(Platform platform, std::shared_ptr<LinuxServeGate> gate,
                                         std::shared_ptr<OverrunWatchdog> watchdog, Policy policy)
    : platform_(std::move(platform)), policy_(std::move(policy)),
      sharer_(std::move(gate), std::move(watchdog), hooks()) {}

LinuxDesktopSharer::Hooks SharedDesktopOpener::hooks() {
    // The hooks run inside `sharer_.share`, within a look.
    LinuxDesktopSharer::Hooks hooks;
    hooks.me = platform_.me;
    hooks.probe = [this](const std::string& display, const LinuxDesktopSharer::Hooks::Accept& accept) {
        return platform_.probe(display, authority_, accept);
    };
    hooks.password = policy_.password;
    hooks.openCapture = [this](const std::string& display, const std::optional<std::string>& authority) {
        auto pending = std::make_shared<PendingLoss>();
        pendingLoss_ = pending;
        return platform_.openCapture(display, authority,
                                     [pending](const std::string& why) { pending->lost(why); });
    };
    hooks.openInput = platform_.openInput;
    hooks.openClipboard = platform_.openClipboard;
    hooks.log = policy_.log;
    hooks.refuse = policy_.refuse;
    hooks.share = [this](const LinuxDesktopSharer::Desktop& opened) {
        auto desktop = std::make_shared<SharedDesktop>(opened);
        // Done before `share`, so that an early loss already shows in `lost()` when the policy
        // receives the desktop.
        if (pendingLoss_) pendingLoss_->handedTo(desktop);
        policy_.share(desktop);
    };
    hooks.passwordUnusable = policy_.passwordUnusable;
    hooks.startedByUserManager = policy_.startedByUserManager;
    return hooks;
}

bool SharedDesktopOpener::look() {
    Finding finding;
    try {
        finding = platform_.find();
    } catch (const std::exception& error) {
        throw LookFailed(error.what());
    }
    const auto* x11 = std::get_if<Finding::X11>(&finding.value);
    authority_ = x11 ? x11->authority : std::nullopt;
    pendingLoss_.reset();
    const bool shared = sharer_.share(finding);
    // Drops just the opener's reference; the capture's hook holds its own and can still report a
    // loss later.
    pendingLoss_.reset();
    return shared;
}

std::shared_ptr<OverrunWatchdog> SharedDesktopOpener::openingWatchdog(Log log) {
    return std::make_shared<OverrunWatchdog>(
        overrunSeconds, [log = std::move(log)](const std::string& label) {
            log("still " + label + " after " + std::to_string(int(overrunSeconds)) +
                " seconds: the X server may be stuck");
        });
}

} // namespace quenmire::desktop
