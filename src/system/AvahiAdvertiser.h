#pragma once

#include "network/ServiceAdvertiser.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::system {

// DNS-SD through the Avahi daemon, over the D-Bus system bus.
//
// It connects when it is made and keeps trying: when the system bus or the
// daemon is not there, or goes away, the advertiser says so once in its log,
// tells the caller of advertise() why its service is not out there, and
// advertises as soon as both are back (Avahi watches the bus for the
// daemon; the bus itself is tried again every `retrySeconds`). A name
// longer than DNS-SD carries is cut to fit. Another service on the network
// with the same name makes it take Avahi's alternative name ("Name #2"),
// and the log says which.
//
// Threads: Avahi runs a thread of its own for the advertiser. `advertise`,
// `withdraw` and `advertisedName` may be called from any thread except that
// one. `onLog` runs on Avahi's thread, or on the caller's within the
// constructor, with the advertiser's lock held: it must not call back into
// the advertiser. The same holds for the `registered` and `notAdvertised`
// callbacks, which may also run on the caller's thread within advertise().
class AvahiAdvertiser final : public network::ServiceAdvertiser {
  public:
    using Log = std::function<void(const std::string& line)>;

    // The longest instance name DNS-SD carries, in bytes.
    static constexpr std::size_t longestInstanceName = 63;
    // How often a missing system bus is tried again.
    static constexpr double defaultRetrySeconds = 5;

    explicit AvahiAdvertiser(Log onLog, double retrySeconds = defaultRetrySeconds);
    ~AvahiAdvertiser() override;

    AvahiAdvertiser(const AvahiAdvertiser&) = delete;
    AvahiAdvertiser& operator=(const AvahiAdvertiser&) = delete;

    // `name` cut after its last whole character that ends within
    // `longestInstanceName` bytes.
    static std::string instanceName(const std::string& name);

    void advertise(const Service& service, Registered registered, NotAdvertised notAdvertised) override;
    void withdraw() override;

    // The name the service is registered under once the daemon has taken it
    // (Avahi's alternative after a collision); none before and after.
    std::optional<std::string> advertisedName() const;

  private:
    struct Core;
    const std::unique_ptr<Core> core_;
};

} // namespace quenmire::system
