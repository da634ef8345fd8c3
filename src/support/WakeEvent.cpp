#include "support/WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/eventfd.h>

namespace quenmire::support {

WakeEvent::WakeEvent() : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!event_.isOpen())
        throw std::system_error(errno, std::generic_category(), "could not make an eventfd");
}

void WakeEvent::ring() const {
    std::uint64_t one = 1;
    // Only a counter at its largest refuses, and that is readable already.
    ssize_t written = ::write(event_.get(), &one, sizeof one);
    (void)written;
}

} // namespace quenmire::support
