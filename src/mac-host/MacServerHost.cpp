/*
 * Builds the sharing host and hands out copies of its status and attempt number, each read under
 * the host's lock so that a caller on another thread gets a whole value.
 */
#include "mac-host/MacServerHost.h"

#include <stdexcept>

namespace RemoteFramebufferServer {

// Both checks come before construction because the constructor calls into the parts at once; with
// either missing, `std::invalid_argument` is thrown and no host exists.
std::shared_ptr<MacServerHost> MacServerHost::make(Settings settings, std::shared_ptr<SharingParts> parts) {
    if (!settings.throttle) throw std::invalid_argument("the sharing host needs the run's throttle");
    if (!parts) throw std::invalid_argument("the sharing host needs its parts");
    return std::make_shared<MacServerHost>(Passkey{}, std::move(settings), std::move(parts));
}

// `timers_` and `power_` read the members `parts_` and `settings_`, not the parameters, which are
// moved from by then. Members are initialised in declaration order, so those two must stay
// declared ahead of them in the class.
MacServerHost::MacServerHost(Passkey, Settings settings, std::shared_ptr<SharingParts> parts)
    : settings_(std::move(settings)),
      parts_(std::move(parts)),
      timers_(parts_->timers()),
      power_(settings_.powerReason, parts_->powerManagement()),
      queue_(std::make_shared<Support::SerialQueue>("com.quenmirelabs.server.listener")),
      restarts_(std::make_shared<Support::SerialQueue>("com.quenmirelabs.server.restart")) {}

void MacServerHost::start(Screen screen) { start(std::move(screen), std::nullopt); }
void MacServerHost::start(Screen, std::optional<std::int64_t>) {}
void MacServerHost::start(std::optional<std::string>, Screen) {}
void MacServerHost::stop() {}
void MacServerHost::stop(std::optional<Failure>, const std::shared_ptr<ShareListener>&,
                         const std::shared_ptr<CaptureSource>&) {}
void MacServerHost::setPassword(std::optional<std::string>) {}

MacServerHost::Status MacServerHost::currentStatus() const {
    std::lock_guard guard(lock_);
    return status_;
}
std::optional<std::uint16_t> MacServerHost::boundPort() const { return std::nullopt; }
std::optional<std::uint16_t> MacServerHost::fileTransferBoundPort() const { return std::nullopt; }
std::int64_t MacServerHost::currentAttempt() const {
    std::lock_guard guard(lock_);
    return attempt_;
}

} // namespace RemoteFramebufferServer
