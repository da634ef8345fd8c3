// The cost of receiving one dropped file over loopback, from the greeting to
// the saved path, beside writing the same bytes to a file directly: what the
// exchange, the 64 KiB pieces and the naming add to the disk's own cost.

#include "network/FileTransferServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenmire::network;

using quenmire::network::FileTransferServer;
using quenmire::rfb::AuthThrottle;

namespace {

// Two benchmarks push the same 32 MiB (32 << 20 = 33,554,432 bytes) into a fresh temporary folder.
// fileDrop runs the server inside this process and calls dropOnce for each iteration, which plays
// the sending side on a new blocking socket; plainWrite writes the bytes with a stream. Both
// remove bench.bin with the timer paused, and the whole folder once the loop is over.
constexpr std::size_t fileSize = 32 << 20;

std::string temporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenmire-bench-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null.
    if (!mkdtemp(buffer.data())) std::abort();
    return buffer.data();
}

bool readExactly(int fd, std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // One recv may deliver less than was asked for, hence the loop; 0 means the peer closed
        // early and counts as a failure too.
        ssize_t got = recv(fd, bytes, count, 0);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send; without it SIGPIPE would end the
        // benchmark.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One drop without a password; true when the receiver saved it.
bool dropOnce(std::uint16_t port, const std::vector<std::uint8_t>& data) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_storage storage{};
    std::memcpy(&storage, &address, sizeof address);
    // From here each step runs only while ok holds, so the first failure skips the rest of the
    // exchange but still reaches close.
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&storage), sizeof address) == 0;
    std::uint8_t greeting[5];
    ok = ok && readExactly(fd, greeting, 4) && sendAll(fd, {'Q', 'F', 'T', '1'}) &&
         readExactly(fd, greeting, 1);
    // After the leading 1 comes the name's length in two bytes, high byte first (0, 9 for
    // bench.bin), then the name. The loop adds the data size as eight bytes in the same order: 32
    // MiB goes out as 00 00 00 00 02 00 00 00.
    std::vector<std::uint8_t> header{1, 0, 9, 'b', 'e', 'n', 'c', 'h', '.', 'b', 'i', 'n'};
    for (int shift = 56; shift >= 0; shift -= 8)
        header.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    std::uint8_t reply[3];
    // Two replies are awaited, one before the data is sent and one after it, and each must start
    // with 0. Waiting for the second keeps the receiver's work inside the measured time.
    ok = ok && sendAll(fd, header) && readExactly(fd, reply, 3) && reply[0] == 0 && sendAll(fd, data) &&
         readExactly(fd, reply, 3) && reply[0] == 0;
    close(fd);
    return ok;
}

void fileDrop(benchmark::State& state) {
    std::string folder = temporaryFolder();
    auto server = FileTransferServer::make(
        {.destination = folder, .throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard)});
    server->start(0);
    std::uint16_t port = server->boundPort().value_or(0);
    std::vector<std::uint8_t> data(fileSize, 0x5A);
    for (auto _ : state) {
        if (!dropOnce(port, data)) state.SkipWithError("the drop failed");
        state.PauseTiming();
        // Every drop sends the same name, so without this the next one would find the name taken.
        std::filesystem::remove(folder + "/bench.bin");
        state.ResumeTiming();
    }
    server->stop();
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fileSize));
}

void plainWrite(benchmark::State& state) {
    std::string folder = temporaryFolder();
    std::vector<char> data(fileSize, 0x5A);
    for (auto _ : state) {
        // The temporary stream is destroyed at the end of this statement, so flushing and closing
        // the file are timed as well.
        std::ofstream(folder + "/bench.bin", std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
        state.PauseTiming();
        std::filesystem::remove(folder + "/bench.bin");
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fileSize));
}

} // namespace

// Wall-clock time is needed because the benchmark's own thread spends part of a drop waiting for
// the server, which its CPU time would leave out.
BENCHMARK(fileDrop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
