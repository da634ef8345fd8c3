#pragma once

#include "network/ServiceAdvertiser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace RemoteFramebufferServer {

// DNS-SD through the Avahi daemon, over the D-Bus system bus.
//
// It connects when it is made and keeps trying: when the daemon is not
// running, or goes away, the advertiser says so once in its log and
// advertises as soon as the daemon is back. Another service on the network
// with the same name makes it take Avahi's alternative name ("Name #2"),
// and the log says which.
//
// Threads: Avahi runs a thread of its own for the advertiser. `advertise`,
// `withdraw` and `advertisedName` may be called from any thread except that
// one. `onLog` runs on Avahi's thread, or on the caller's within the
// constructor, with the advertiser's lock held: it must not call back into
// the advertiser.
class AvahiAdvertiser final : public ServiceAdvertiser {
  public:
    using Log = std::function<void(const std::string& line)>;

    explicit AvahiAdvertiser(Log onLog);
    ~AvahiAdvertiser() override;

    AvahiAdvertiser(const AvahiAdvertiser&) = delete;
    AvahiAdvertiser& operator=(const AvahiAdvertiser&) = delete;

    void advertise(const Service& service) override;
    void withdraw() override;

    // The name the service is registered under once the daemon has taken it
    // (Avahi's alternative after a collision); none before and after.
    std::optional<std::string> advertisedName() const;

  private:
    struct Core;
    const std::unique_ptr<Core> core_;
};

} // namespace RemoteFramebufferServer
