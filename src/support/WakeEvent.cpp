#include "support/WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/eventfd.h>

namespace quenmire::support {

WakeEvent::WakeEvent() : WakeEvent(std::nothrow) {
    if (!isOpen()) throw std::system_error(errno, std::generic_category(), "could not make an eventfd");
}

WakeEvent::WakeEvent(std::nothrow_t) noexcept : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::ring() const {
    if (!isOpen()) return;
    std::uint64_t one = 1;
    // Only a counter at its largest refuses, and that is readable already.
    [[maybe_unused]] ssize_t written = ::write(event_.get(), &one, sizeof one);
}

void WakeEvent::drain() const {
    if (!isOpen()) return;
    // One read takes the whole count; an event not rung refuses at once.
    std::uint64_t rings = 0;
    [[maybe_unused]] ssize_t read = ::read(event_.get(), &rings, sizeof rings);
}

} // namespace quenmire::support
