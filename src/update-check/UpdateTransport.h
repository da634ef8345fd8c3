#pragma once

#include "update-check/UpdateFetch.h"

#include <cstddef>
#include <string>

namespace quenmire::update_check {

// Performs the one HTTPS GET of an update check. fetch() blocks the calling
// thread until it has a result, which it always returns (it never throws).
// Implementations keep nothing between calls and may be called from any
// one thread at a time.
class UpdateTransport {
  public:
    virtual ~UpdateTransport() = default;
    virtual UpdateFetch fetch(const std::string& url, const std::string& userAgent, double timeoutSeconds,
                              std::size_t limit) = 0;
};

} // namespace quenmire::update_check
