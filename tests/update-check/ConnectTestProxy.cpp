/*
 * Plays an HTTP proxy inside the test process, on a thread that takes clients one after another.
 * The constructor binds a loopback port and starts State::loop, which hands an accepted client to
 * serve; that reads the request head, sends the fixed answer and, after a 200, lets relay copy
 * bytes until a side closes. Owner and thread share one State, whose mutex guards the stop flag
 * and the last request line. The destructor sets the flag, then joins.
 */
#include "ConnectTestProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

namespace UpdateCheckTests {

namespace {

int loopbackSocket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("the test proxy has no socket");
    return fd;
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// send may take only part of the bytes, so the loop goes on from what was sent. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the test program.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

struct ConnectTestProxy::State {
    std::string answer;
    int tunnelPort = 0;
    int listener = -1;
    int port = 0;
    mutable std::mutex mutex;
    bool stopped = false;
    std::string lastRequestLine;

    ~State() {
        if (listener >= 0) close(listener);
    }

    bool isStopped() const {
        std::lock_guard lock(mutex);
        return stopped;
    }

    // Carries bytes both ways until either side closes or the proxy stops.
    void relay(int client, int feed) {
        char buffer[4096];
        while (!isStopped()) {
            pollfd waits[2] = {{client, POLLIN, 0}, {feed, POLLIN, 0}};
            // The 20 ms limit brings the loop back to isStopped when neither side sends.
            if (poll(waits, 2, 20) < 0) return;
            for (int i = 0; i < 2; ++i) {
                if (waits[i].revents == 0) continue;
                ssize_t n = recv(waits[i].fd, buffer, sizeof buffer, 0);
                // The test of n comes first: a recv error of -1 cast to size_t would ask for a
                // huge string.
                if (n <= 0 || !sendAll(waits[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n))))
                    return;
            }
        }
    }

    void serve(int client) {
        timeval limit{5, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string request;
        char c;
        // Reading one byte at a time stops exactly at the blank line, so what the client sends
        // next stays in the socket for relay.
        while (request.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1)
            request += c;
        if (request.find("\r\n\r\n") == std::string::npos) return;
        {
            std::lock_guard lock(mutex);
            lastRequestLine = request.substr(0, request.find("\r\n"));
        }
        if (!sendAll(client, answer + "\r\n\r\n") || answer.rfind("HTTP/1.1 200", 0) != 0) return;
        int feed = loopbackSocket();
        sockaddr_in address = loopback(tunnelPort);
        if (connect(feed, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) relay(client, feed);
        close(feed);
    }

    void loop() {
        while (!isStopped()) {
            pollfd wanted{listener, POLLIN, 0};
            if (poll(&wanted, 1, 20) <= 0) continue;
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            close(client);
        }
    }
};

ConnectTestProxy::ConnectTestProxy(std::string answer, int tunnelPort) : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
    state_->tunnelPort = tunnelPort;
    state_->listener = loopbackSocket();
    // Port 0 lets the system pick a free port; getsockname reads back which.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(state_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(state_->listener, 8) != 0 ||
        getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the test proxy cannot listen on loopback");
    }
    state_->port = ntohs(address.sin_port);
    // The thread starts last, so it sees the fields above complete, and port can be read without
    // the mutex because it no longer changes.
    thread_ = std::thread([state = state_] { state->loop(); });
}

ConnectTestProxy::~ConnectTestProxy() {
    {
        // This lock's scope ends before the join, since the thread needs the same mutex in
        // isStopped to finish.
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    thread_.join();
}

int ConnectTestProxy::port() const {
    return state_->port;
}

std::string ConnectTestProxy::lastRequestLine() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastRequestLine;
}

} // namespace UpdateCheckTests
