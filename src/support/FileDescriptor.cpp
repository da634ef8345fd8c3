/*
 * Keeps calling write from where the last one stopped until the span is out; the text overload
 * passes its characters as bytes to the same loop.
 */
#include "support/FileDescriptor.h"

#include <cerrno>

namespace quenmire::support {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Zero is no error to the system, so errno would be stale.
            if (written == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace quenmire::support
