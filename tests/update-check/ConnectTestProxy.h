#pragma once

#include <memory>
#include <string>
#include <thread>

namespace UpdateCheckTests {

// An HTTP proxy on a loopback port that takes one CONNECT at a time. It
// answers each with `answer` (the status line and any header lines, without
// the blank line that ends them) and, when that answer is a 200, carries
// the bytes both ways between the client and a loopback port, whatever
// host the CONNECT named. Its thread is its own and shares only a
// shared_ptr with it; the destructor stops it.
class ConnectTestProxy {
  public:
    ConnectTestProxy(std::string answer, int tunnelPort);
    ~ConnectTestProxy();
    ConnectTestProxy(const ConnectTestProxy&) = delete;
    ConnectTestProxy& operator=(const ConnectTestProxy&) = delete;

    int port() const;
    // The request line of the last CONNECT ("CONNECT feed.test:443 HTTP/1.1").
    std::string lastRequestLine() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace UpdateCheckTests
