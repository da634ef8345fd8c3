#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::support {

// Why a bounded read gave no bytes.
enum class BoundedReadFailure {
    // More than the limit was there; reading stopped just past it.
    tooLarge,
    // A read failed for another reason than a signal.
    failed,
    // Nothing is at the path (readRegularFile only).
    missing,
    // What is at the path is not a regular file: a FIFO, a device, a folder
    // (readRegularFile only).
    notRegularFile,
};

// Every byte of `fd` up to its end, read in chunks of 4096 bytes and retried
// when a signal interrupts a read, provided there are at most `limit`. Reads
// no further than one chunk past the limit. Any thread; `fd` is the caller's.
std::variant<std::vector<std::uint8_t>, BoundedReadFailure> readBounded(int fd, std::size_t limit);

// The bytes of the regular file at `path`, links followed, when it holds at
// most `limit`. The open never blocks and nothing but a regular file is
// read, so a FIFO or a device put in the file's place (or linked there) is
// refused at once rather than hanging the caller or filling its memory.
std::variant<std::vector<std::uint8_t>, BoundedReadFailure> readRegularFile(const std::string& path,
                                                                            std::size_t limit);

} // namespace quenmire::support
