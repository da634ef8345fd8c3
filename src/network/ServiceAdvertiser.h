#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quenmire::network {

// Makes a service known on the local network over DNS-SD, and withdraws it.
// The Avahi one lives with the Linux platform pieces; tests record the calls.
//
// Every member may be called from any thread. An advertiser that cannot
// reach the system's DNS-SD service says so in its log and to its caller,
// and carries on: a server that is not advertised can still be reached by
// its address.
class ServiceAdvertiser {
  public:
    struct Service {
        // The instance name people see ("Quenmire Server (host)").
        std::string name;
        // "_rfb._tcp".
        std::string type;
        std::uint16_t port = 0;
        // The TXT record as DNS carries it: length-prefixed entries.
        std::vector<std::uint8_t> txtRecord;
        bool operator==(const Service&) const = default;
    };

    // Told the name a service is registered under, each time the DNS-SD
    // service confirms it (again after it came back); on the advertiser's
    // own thread, which the callback must not call back into the advertiser
    // from.
    using Registered = std::function<void(const std::string& name)>;
    // Told why the service is not out there, each time it cannot be put
    // there or goes (no DNS-SD daemon, it went away, or it refused the
    // service); `registered` follows once it is out there after all. On the
    // advertiser's own thread, or on the caller's within advertise(), and
    // under the same rule as `registered`.
    using NotAdvertised = std::function<void(const std::string& why)>;

    virtual ~ServiceAdvertiser() = default;

    // Advertises `service` in the default domain, in place of any earlier
    // one, tells `registered` once it is out there and `notAdvertised`
    // whenever it is not (either may be empty). Another service on the
    // network with the same name makes the advertiser pick a free
    // alternative name.
    virtual void advertise(const Service& service, Registered registered, NotAdvertised notAdvertised) = 0;
    // Takes the service off the network; nothing when none is advertised.
    virtual void withdraw() = 0;
};

} // namespace quenmire::network
