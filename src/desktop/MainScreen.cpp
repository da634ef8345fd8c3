#include "desktop/MainScreen.h"

#include "desktop/CapturedDesktop.h"
#include "desktop/LinuxDesktopSession.h"
#include "desktop/LinuxServeGate.h"
#include "desktop/SharedDesktop.h"

#include <memory>
#include <optional>
#include <utility>

namespace quenmire::desktop::MainScreen {

sharing::HostScreen::Open
opener(std::function<SharedDesktopOpener::Platform(const std::string& name)> platformFor,
       SharedDesktopOpener::Log log) {
    auto watchdog = SharedDesktopOpener::openingWatchdog(log);
    return [platformFor = std::move(platformFor), log = std::move(log),
            watchdog](const std::string& serviceName) -> std::shared_ptr<sharing::HostScreen> {
        std::shared_ptr<SharedDesktop> desktop;
        std::optional<std::string> refusal;
        SharedDesktopOpener::Policy policy;
        // No password: the sharing host has checked it before it opens the
        // screen, and asks viewers for it itself.
        policy.refuse = [&](const std::string& text) { refusal = text; };
        policy.share = [&](const std::shared_ptr<SharedDesktop>& shared) { desktop = shared; };
        policy.log = log;
        // A gate of its own: the host stops an attempt through the pieces.
        SharedDesktopOpener opener(platformFor(serviceName), std::make_shared<LinuxServeGate>(), watchdog,
                                   std::move(policy));
        bool shared = false;
        try {
            shared = opener.look();
        } catch (const SharedDesktopOpener::LookFailed& failed) {
            throw sharing::HostScreen::Unavailable(failed.what());
        }
        if (!shared || !desktop)
            throw sharing::HostScreen::Unavailable(refusal.value_or(LinuxDesktopSession::noDisplayRefusal));
        return CapturedDesktop::of(desktop, desktop->input(), desktop->clipboard());
    };
}

} // namespace quenmire::desktop::MainScreen
