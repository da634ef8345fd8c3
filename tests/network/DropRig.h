#pragma once

#include "network/FileTransferServer.h"
#include "rfb/PasswordAuthenticator.h"
#include "support/FileDescriptor.h"

#include "Eventually.h"
#include "FakeClock.h"
#include "LoopbackConnect.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

// The password the file-drop tests set on a receiver with `withPassword`.
inline const std::string password = "secret";

inline void withPassword(quenmire::network::FileTransferServer::Setup& setup) {
    setup.authenticator = std::make_shared<quenmire::rfb::PasswordAuthenticator>(password);
}

// A viewer's side of one file-drop connection to 127.0.0.1, written out
// byte by byte as the protocol has it. Reads give up after 10 seconds, so a
// receiver that stays silent fails the test instead of hanging it.
class DropClient {
  public:
    struct Reply {
        std::uint8_t status = 0;
        std::string text;
        bool operator==(const Reply&) const = default;
    };

    // The socket is owned from the start, so that a failed connect, which
    // throws, closes it too.
    explicit DropClient(std::uint16_t port) : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (!connectToLoopback(socket_.get(), port))
            throw std::runtime_error("could not connect to the receiver");
        timeval timeout{.tv_sec = 10, .tv_usec = 0};
        setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    void send(const std::vector<std::uint8_t>& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(socket_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return; // the receiver has gone; what it said is still to be read
            sent += static_cast<std::size_t>(n);
        }
    }
    void send(const std::string& text) const { send(std::vector<std::uint8_t>(text.begin(), text.end())); }

    // Up to `count` bytes: fewer only when the connection ended first.
    std::vector<std::uint8_t> read(std::size_t count) const {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            ssize_t n = recv(socket_.get(), bytes.data() + got, count - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    std::string readText(std::size_t count) const {
        auto bytes = read(count);
        return std::string(bytes.begin(), bytes.end());
    }
    std::optional<Reply> readReply() const {
        auto head = read(3);
        if (head.size() != 3) return std::nullopt;
        std::string text = readText(static_cast<std::size_t>(head[1] << 8 | head[2]));
        return Reply{head[0], text};
    }
    // Everything until the receiver closes.
    std::string readToEnd() const {
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(socket_.get(), buffer, sizeof buffer, 0)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

    // Reads the greeting and echoes it.
    bool greet() const {
        if (readText(4) != "QFT1") return false;
        send("QFT1");
        return true;
    }
    void sendHeader(const std::string& name, std::uint64_t size) const {
        std::vector<std::uint8_t> header{1, static_cast<std::uint8_t>(name.size() >> 8),
                                         static_cast<std::uint8_t>(name.size() & 0xFF)};
        header.insert(header.end(), name.begin(), name.end());
        for (int shift = 56; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(size >> shift));
        send(header);
    }
    void closeNow() { socket_.reset(); }

  private:
    quenmire::support::FileDescriptor socket_;
};

inline DropClient::Reply refused(const std::string& text) {
    return {1, text};
}
inline DropClient::Reply saved(const std::string& path) {
    return {0, path};
}
inline const DropClient::Reply goAhead{0, ""};

// One receiver on a free port of 127.0.0.1 with a temporary drop folder (not
// made yet: the first file makes it), fake clocks, counted part names and a
// free space the test sets. Set the receiver's hooks, then start().
class DropRig {
  public:
    struct Volume {
        std::mutex lock;
        std::optional<quenmire::network::FreeSpace> space{
            quenmire::network::FreeSpace{1ULL << 40, 1ULL << 42}};
    };

    explicit DropRig(const std::function<void(quenmire::network::FileTransferServer::Setup&)>& adjust = {},
                     std::shared_ptr<quenmire::rfb::AuthThrottle> sharedThrottle = nullptr)
        : drop(root / "Drop") {
        throttle = sharedThrottle ? sharedThrottle
                                  : std::make_shared<quenmire::rfb::AuthThrottle>(
                                        quenmire::rfb::AuthThrottle::Policy::standard, clockOf(uptime));
        quenmire::network::FileTransferServer::Setup setup{.destination = drop,
                                                           .home = root / "Home",
                                                           .throttle = throttle,
                                                           .uptime = clockOf(uptime),
                                                           .wallClock = clockOf(wall)};
        if (adjust) adjust(setup);
        server = quenmire::network::FileTransferServer::make(std::move(setup));

        server->onState = [log = log](const std::string& line) { log->add(line); };
        server->onReceived = [received = received](const std::string& path) { received->add(path); };
        server->partName = [count = partCount] {
            char uuid[37];
            std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", ++*count);
            return ".quenmire-transfer-" + std::string(uuid) + ".part";
        };
        server->readFreeSpace = [volume = volume](const std::string&) {
            std::lock_guard guard(volume->lock);
            if (!volume->space) throw quenmire::network::FreeSpace::Unread("errno 5");
            return *volume->space;
        };
    }

    ~DropRig() {
        server->stop();
        EXPECT_TRUE(eventually([this] { return server->transfersInUse() == 0; }));
    }

    void start() {
        server->start(0);
        port = server->boundPort().value_or(0);
        ASSERT_NE(port, 0);
    }

    void setFreeSpace(std::optional<quenmire::network::FreeSpace> space) {
        std::lock_guard guard(volume->lock);
        volume->space = space;
    }

    // The names in the drop folder, sorted; empty when it is not there.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        std::error_code error;
        for (std::filesystem::directory_iterator it(drop, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            found.push_back(it->path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    bool hasPartFiles() const {
        auto all = names();
        return std::any_of(all.begin(), all.end(),
                           [](const std::string& name) { return name.starts_with(".quenmire-transfer-"); });
    }

    static quenmire::support::Clock clockOf(const std::shared_ptr<FakeClock>& clock) {
        return [clock] { return clock->now(); };
    }

    TemporaryFolder root;
    const std::string drop;
    std::shared_ptr<FakeClock> uptime = std::make_shared<FakeClock>(1000);
    std::shared_ptr<FakeClock> wall = std::make_shared<FakeClock>(1'700'000'000);
    std::shared_ptr<quenmire::rfb::AuthThrottle> throttle;
    std::shared_ptr<Lines> log = std::make_shared<Lines>();
    std::shared_ptr<Lines> received = std::make_shared<Lines>();
    std::shared_ptr<std::atomic<int>> partCount = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Volume> volume = std::make_shared<Volume>();
    std::shared_ptr<quenmire::network::FileTransferServer> server;
    std::uint16_t port = 0;
};

} // namespace TestSupport
