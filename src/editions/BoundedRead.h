#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace RemoteFramebufferServer {

// Why a bounded read gave no bytes.
enum class BoundedReadFailure {
    // More than the limit was there; reading stopped just past it.
    tooLarge,
    // A read failed for another reason than a signal.
    failed,
};

// Every byte of `fd` up to its end, read in chunks of 4096 bytes and retried
// when a signal interrupts a read, provided there are at most `limit`. Reads
// no further than one chunk past the limit. Any thread; `fd` is the caller's.
std::variant<std::vector<std::uint8_t>, BoundedReadFailure> readBounded(int fd, std::size_t limit);

} // namespace RemoteFramebufferServer
