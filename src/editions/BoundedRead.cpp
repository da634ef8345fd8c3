#include "editions/BoundedRead.h"

#include <cerrno>

#include <unistd.h>

namespace RemoteFramebufferServer {

std::variant<std::vector<std::uint8_t>, BoundedReadFailure> readBounded(int fd, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (;;) {
        const auto got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return BoundedReadFailure::failed;
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > limit) return BoundedReadFailure::tooLarge;
    }
}

} // namespace RemoteFramebufferServer
