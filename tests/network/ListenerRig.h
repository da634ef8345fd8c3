#pragma once

#include "network/RfbListener.h"
#include "rfb/PasswordAuthenticator.h"
#include "support/SerialQueue.h"

#include "CountingFrameSource.h"
#include "Eventually.h"
#include "FixedAdmission.h"
#include "TestFrames.h"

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

// A client socket connected to `address` ("127.0.0.1", "::1") on `port`,
// or -1.
inline int connectTo(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (address.find(':') != std::string::npos) {
        sockaddr_in6 six{};
        six.sin6_family = family = AF_INET6;
        six.sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &six.sin6_addr);
        std::memcpy(&storage, &six, length = sizeof six);
    } else {
        sockaddr_in four{};
        four.sin_family = AF_INET;
        four.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &four.sin_addr);
        std::memcpy(&storage, &four, length = sizeof four);
    }
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Threads of this process now. A sanitizer may start a helper thread of
// its own with the first thread that the process makes, so one thread is
// made and ended before the first count.
inline int threadCount() {
    static std::once_flag once;
    std::call_once(once, [] { std::thread([] {}).join(); });
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// An RFB listener on a loopback port of its own (port 0), with the password
// "secret", serving `source`, with its log and reports collected.
struct ListenerRig {
    static constexpr const char* password = "secret";

    explicit ListenerRig(std::shared_ptr<quenmire::rfb::FramebufferSource> shown = nullptr,
                         std::uint16_t port = 0,
                         const std::function<void(quenmire::network::RfbListener::Setup&)>& adjust = {})
        : source(shown ? std::move(shown) : std::make_shared<CountingFrameSource>(patternFrame(96, 80))) {
        quenmire::network::RfbListener::Setup setup;
        setup.admission =
            fixedAdmission(std::make_shared<quenmire::rfb::PasswordAuthenticator>(password), {source});
        setup.serviceName = "Quenmire Server (loopback)";
        setup.throttle =
            std::make_shared<quenmire::rfb::AuthThrottle>(quenmire::rfb::AuthThrottle::Policy::standard);
        if (adjust) adjust(setup);
        server = quenmire::network::RfbListener::make(std::move(setup));
        server->lingerSeconds = 0.2;
        server->onState = [this](const std::string& line) { log.add(line); };
        server->onViewerCountChanged = [this](int count) {
            std::lock_guard guard(lock);
            counts.push_back(count);
        };
        server->onListenerEvent = [this](const quenmire::network::ListenerEvent& event) {
            std::lock_guard guard(lock);
            events.push_back(event);
        };
        server->start(port, queue);
    }

    // The first event, once it came.
    std::optional<quenmire::network::ListenerEvent> firstEvent() {
        eventually([&] {
            std::lock_guard guard(lock);
            return !events.empty();
        });
        std::lock_guard guard(lock);
        if (events.empty()) return std::nullopt;
        return events.front();
    }

    // The port it listens on; 0 when it did not come to listen.
    std::uint16_t port() {
        auto event = firstEvent();
        if (!event) return 0;
        auto* listening = std::get_if<quenmire::network::ListenerEvent::Listening>(&event->value);
        return listening ? listening->port : 0;
    }

    int latestCount() {
        std::lock_guard guard(lock);
        return counts.empty() ? 0 : counts.back();
    }

    std::shared_ptr<quenmire::support::SerialQueue> queue =
        std::make_shared<quenmire::support::SerialQueue>("listener");
    std::shared_ptr<quenmire::rfb::FramebufferSource> source;
    std::shared_ptr<quenmire::network::RfbListener> server;
    Lines log;
    std::mutex lock;
    std::vector<int> counts;
    std::vector<quenmire::network::ListenerEvent> events;
};

} // namespace TestSupport
