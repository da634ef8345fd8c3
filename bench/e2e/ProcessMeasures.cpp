/*
 * Takes measurements from procfs and from socket calls, returning an empty optional where a figure
 * cannot be had, so that a caller can tell this from a true zero. No state is kept between calls:
 * CPU load comes from subtracting two readings of cpuSeconds. Arrival times need stampArrivals on
 * the socket first, since firstWaitingByteArrival only reads a stamp that the kernel attached.
 */
#include "ProcessMeasures.h"

#include "Stamp.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace EndToEndBench {

std::optional<double> cpuSeconds(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: the fields after it
    // start at the last ')'. Then: state (3), ... utime (14), stime (15).
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long userTicks = 0, systemTicks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) userTicks = std::stoull(field);
        if (number == 15) systemTicks = std::stoull(field);
    }
    // A line that ends before field 15 leaves the stream failed; reaching the end of the text
    // while reading field 15 does not.
    if (!fields) return std::nullopt;
    // At 100 ticks a second, 250 user and 50 system ticks give 3.0 seconds.
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<std::uint64_t> residentBytes(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        // "VmRSS:     53712 kB"
        if (line.rfind("VmRSS:", 0) != 0) continue;
        // Skips the six characters of the label; 53712 kB then becomes 55001088 bytes.
        std::istringstream fields(line.substr(6));
        unsigned long long kilobytes = 0;
        if (fields >> kilobytes) return kilobytes * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> bytesReceived(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // A kernel with a shorter tcp_info lowers size to what it filled in; without the second test,
    // the initial zero would pass for a count.
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return info.tcpi_bytes_received;
}

bool stampArrivals(int socket) {
    int on = 1;
    return setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

std::optional<std::uint64_t> firstWaitingByteArrival(int socket) {
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // An empty queue returns -1 at once instead of blocking, and a connection closed by the peer
    // returns 0; neither has a byte to date.
    if (recvmsg(socket, &message, MSG_PEEK | MSG_DONTWAIT) != 1) return std::nullopt;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
        // The kernel stamps on the wall clock: carried over to the
        // monotonic one by their difference now, which moves far less than
        // a microsecond over a measurement.
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        std::uint64_t monotonicNow = monotonicMicroseconds();
        auto microseconds = [](const timespec& time) {
            return static_cast<std::int64_t>(time.tv_sec) * 1'000'000 + time.tv_nsec / 1000;
        };
        std::int64_t age = microseconds(wall) - microseconds(stamp);
        // If the wall clock was set back since the stamp, a negative age would put the arrival in
        // the future.
        if (age < 0) age = 0;
        return monotonicNow - static_cast<std::uint64_t>(age);
    }
    return std::nullopt;
}

} // namespace EndToEndBench
