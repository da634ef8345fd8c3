/*
 * Fills the buffer from getrandom in a loop, as one call may be interrupted or give fewer bytes
 * than asked; a count of 0 makes no call.
 */
#include "support/RandomBytes.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace quenmire::support {

std::vector<std::uint8_t> systemRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw RandomBytesError(std::strerror(errno));
        }
        if (got == 0) throw RandomBytesError("the kernel returned no bytes");
        // The next call asks only for the rest.
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace quenmire::support
