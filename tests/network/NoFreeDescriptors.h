#pragma once

#include "LoopbackConnect.h"

#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

// While it lives, this process may open no more descriptors, so that a
// listener's accept() fails with EMFILE. It makes one TCP socket first,
// `viewer()`, for the test to connect to the listener with (the test closes
// it). `lift()` or the destructor puts the old limit back.
//
// A thread already blocked in accept() holds the descriptor for the next
// connection, which Linux reserved when the call began, so such a listener
// takes one connection whatever the limit. A test starts its listener after
// the limit instead, and asks for `spare` descriptors (at most that many
// more) for the listening socket.
class NoFreeDescriptors {
  public:
    explicit NoFreeDescriptors(int spare = 0) : viewer_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        int lowestFree = dup(viewer_);
        close(lowestFree);
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
        limited_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~NoFreeDescriptors() { lift(); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    bool limited() const { return limited_; }
    int viewer() const { return viewer_; }

    // Connects `viewer()` to 127.0.0.1 at `port`; true when it is connected.
    bool connectViewer(std::uint16_t port) const { return connectToLoopback(viewer_, port); }

    void lift() {
        if (limited_) setrlimit(RLIMIT_NOFILE, &saved_);
        limited_ = false;
    }

  private:
    const int viewer_;
    rlimit saved_{};
    bool limited_ = false;
};

} // namespace TestSupport
