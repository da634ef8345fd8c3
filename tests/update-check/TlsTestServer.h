#pragma once

#include <memory>
#include <string>
#include <thread>

namespace UpdateCheckTests {

// Certificates made once per test run with the openssl command: a test
// authority, a certificate from it for the test host, one from it for
// another name, and one for the test host from an authority nobody trusts.
struct TestCertificates {
    static constexpr const char* host = "feed.test";
    struct Pair {
        std::string certificate;
        std::string key;
    };
    std::string authority;
    Pair forHost;
    Pair forOtherName;
    Pair fromStranger;

    static const TestCertificates& shared();
};

// An HTTPS server on a loopback port that answers each connection with the
// same bytes and then closes it, or never answers (`silent`). Its thread is
// its own and shares only a shared_ptr with it; the destructor stops it.
class TlsTestServer {
  public:
    struct Reply {
        std::string bytes;
        bool silent = false;
    };

    TlsTestServer(const TestCertificates::Pair& identity, Reply reply);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const;
    // The head of the last request received, up to its blank line.
    std::string lastRequest() const;
    // How many whole request heads arrived.
    int requests() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace UpdateCheckTests
