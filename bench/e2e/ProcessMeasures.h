#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

// What the load client reads about the processes and the connection it
// measures, from the kernel's own counts.
namespace EndToEndBench {

// User and system CPU time that the process has used, all its threads
// together (ended ones too), from /proc/<pid>/stat; nothing when it is gone.
std::optional<double> cpuSeconds(pid_t process);

// The process's resident set size in bytes, from /proc/<pid>/status;
// nothing when it is gone.
std::optional<std::uint64_t> residentBytes(pid_t process);

// Bytes that the kernel has taken in on a connected TCP socket (payload
// only, no headers), from TCP_INFO.
std::optional<std::uint64_t> bytesReceived(int socket);

// Asks the kernel to stamp what arrives on `socket` with the time it came
// in; false when it will not.
bool stampArrivals(int socket);

// When the first byte waiting on `socket` came in, on the clock of
// monotonicMicroseconds(), from the stamp the kernel gave it; nothing when
// no byte waits or it bears no stamp. The byte stays unread.
std::optional<std::uint64_t> firstWaitingByteArrival(int socket);

} // namespace EndToEndBench
