/*
 * Reads into memory under a size limit: readRegularFile checks kind and size on the descriptor it
 * opened, so a path swapped meanwhile changes nothing, then leaves the bytes to readBounded.
 */
#include "support/BoundedRead.h"

#include "support/FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::support {

std::variant<std::vector<std::uint8_t>, BoundedReadFailure> readBounded(int fd, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (;;) {
        const auto got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return BoundedReadFailure::failed;
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Checked after the append: with a limit of 5000, two full chunks give 8192 and end it.
        if (bytes.size() > limit) return BoundedReadFailure::tooLarge;
    }
}

std::variant<std::vector<std::uint8_t>, BoundedReadFailure> readRegularFile(const std::string& path,
                                                                            std::size_t limit) {
    support::FileDescriptor file;
    do {
        file = support::FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!file.isOpen() && errno == EINTR);
    // errno is still the one open set, as moving an empty descriptor closes nothing.
    if (!file.isOpen()) return errno == ENOENT ? BoundedReadFailure::missing : BoundedReadFailure::failed;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return BoundedReadFailure::failed;
    if (!S_ISREG(status.st_mode)) return BoundedReadFailure::notRegularFile;
    // A quick refusal only; the file may grow after this, so readBounded counts again.
    if (static_cast<std::uintmax_t>(status.st_size) > limit) return BoundedReadFailure::tooLarge;
    return readBounded(file.get(), limit);
}

} // namespace quenmire::support
