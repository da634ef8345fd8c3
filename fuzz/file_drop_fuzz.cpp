// The file-drop exchange fed a viewer's bytes over a real loopback
// connection: the greeting, the password, the header with its name and size,
// and the data, however they come. A receiver with a password (bit 0 of the
// first byte; "secret", challenge 00 01 ... 0F) and one without run for the
// whole process, each into a temporary drop folder of its own.
//
// After each input: whatever the receiver says it saved is a direct child of
// its drop folder, holds no more bytes than were sent, and nothing else is
// left in the folder (no part file) or anywhere under the temporary root.

#include "network/FileTransferServer.h"
#include "network/SavedNames.h"
#include "rfb/AuthThrottle.h"
#include "rfb/PasswordAuthenticator.h"

#include "FakeClock.h"
#include "LoopbackConnect.h"
#include "TemporaryFolder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace quenmire::rfb;
using namespace quenmire::network;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "file_drop_fuzz: %s\n", what.c_str());
    std::abort();
}

struct Receiver {
    Receiver(const TestSupport::TemporaryFolder& root, const std::string& folder, bool withPassword,
             const std::shared_ptr<TestSupport::FakeClock>& clock)
        : drop(root / folder) {
        std::filesystem::create_directories(drop);
        quenmire::support::Clock uptime = TestSupport::sharedFunction(clock);
        FileTransferServer::Setup setup{
            .destination = drop,
            .home = root / "Home",
            .throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard, uptime),
            .maxTransfers = 1000,
            .maxTransfersPerSource = 1000,
            .uptime = uptime,
        };
        if (withPassword) setup.authenticator = std::make_shared<PasswordAuthenticator>("secret");
        server = FileTransferServer::make(std::move(setup));
        server->lingerSeconds = 0;
        server->randomBytes = [](std::size_t count) {
            std::vector<std::uint8_t> challenge(count);
            for (std::size_t i = 0; i < count; ++i)
                challenge[i] = static_cast<std::uint8_t>(i);
            return challenge;
        };
        server->readFreeSpace = [](const std::string&) { return FreeSpace{1ULL << 40, 1ULL << 42}; };
        server->onReceived = [saved = saved](const std::string& path) {
            std::lock_guard guard(saved->lock);
            saved->paths.push_back(path);
        };
        server->start(0);
        port = server->boundPort().value_or(0);
        if (port == 0) fail("the receiver did not start");
    }

    struct Saved {
        std::mutex lock;
        std::vector<std::string> paths;
    };

    const std::string drop;
    std::shared_ptr<Saved> saved = std::make_shared<Saved>();
    std::shared_ptr<FileTransferServer> server;
    std::uint16_t port = 0;
};

struct Rig {
    Rig() : plain(root, "Drop", false, clock), guarded(root, "Guarded", true, clock) {}
    TestSupport::TemporaryFolder root;
    std::shared_ptr<TestSupport::FakeClock> clock = std::make_shared<TestSupport::FakeClock>();
    Receiver plain;
    Receiver guarded;
};

// Sends everything, half-closes, and reads until the receiver closes: by then
// its exchange is over and whatever it saved is in place.
void exchange(std::uint16_t port, const std::uint8_t* data, std::size_t size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!TestSupport::connectToLoopback(fd, port)) fail("could not connect");
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue; // libFuzzer's timer signal
        if (n <= 0) break;                     // the receiver has ended the exchange
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    close(fd);
}

void checkAndEmpty(const TestSupport::TemporaryFolder& root, Receiver& receiver, std::size_t sentBytes) {
    std::vector<std::string> saved;
    {
        std::lock_guard guard(receiver.saved->lock);
        saved.swap(receiver.saved->paths);
    }
    if (saved.size() > 1) fail("more than one file saved from one connection");
    for (const std::string& path : saved) {
        if (!SavedNames::isDirectChild(path, receiver.drop)) fail("saved outside the drop folder: " + path);
        std::error_code error;
        auto bytes = std::filesystem::file_size(path, error);
        if (error || bytes > sentBytes) fail("the saved file is not what was sent: " + path);
    }
    for (const auto& entry : std::filesystem::directory_iterator(receiver.drop)) {
        std::string path = entry.path().string();
        if (std::find(saved.begin(), saved.end(), path) == saved.end()) fail("left behind: " + path);
        std::filesystem::remove(entry.path());
    }
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
        std::string name = entry.path().filename().string();
        if (name != "Drop" && name != "Guarded") fail("made outside the drop folders: " + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig* rig = new Rig; // lives for the whole process, as the receivers' threads do
    if (size < 1) return 0;
    // Far beyond any block or deadline of the input before.
    rig->clock->advance(100'000);
    Receiver& receiver = (data[0] & 1) ? rig->guarded : rig->plain;
    exchange(receiver.port, data + 1, size - 1);
    checkAndEmpty(rig->root, receiver, size - 1);
    return 0;
}
