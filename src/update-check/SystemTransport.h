#pragma once

#include "update-check/UpdateTransport.h"

#include <optional>
#include <string>

namespace quenmire::update_check {

// The transport the checker uses: libcurl with a fresh handle per fetch,
// https only, no redirects, no cookies, no netrc, the peer's certificate and
// host name verified, connect and stall time-outs of the given time-out and a
// total of twice it. A proxy is taken from the environment as libcurl
// reads it (https_proxy, no_proxy), with the feed reached through a CONNECT
// tunnel. The status and announced length are read before any of
// the body: an answer other than 200 is cut off there, and so is one that
// announces more than the limit. Stateless; any thread may call fetch().
class SystemTransport final : public UpdateTransport {
  public:
    // Where a fetch goes instead of the address's own host, and which
    // authorities it trusts: for tests against a server on loopback only.
    struct Route {
        std::string connectTo; // "host:port:address:port", as curl takes it; empty: the address's own
        std::string caFile;    // the only certificate authorities trusted
    };

    SystemTransport() = default;
    explicit SystemTransport(Route route) : route_(std::move(route)) {}

    UpdateFetch fetch(const std::string& url, const std::string& userAgent, double timeoutSeconds,
                      std::size_t limit) override;

  private:
    std::optional<Route> route_;
};

} // namespace quenmire::update_check
