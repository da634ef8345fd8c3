/*
 * Makes throwaway certificates with the openssl command and serves one fixed reply over TLS from a
 * background thread. TestCertificates::shared builds the set on first use and keeps it for the
 * process. A TlsTestServer loads one pair, binds a loopback port and starts State::loop, which
 * passes clients one by one to serve for handshake, request head and reply. Test and thread meet
 * in State: its mutex guards the stop flag, the last head and the request count, and the
 * destructor has to set the flag and notify before it joins.
 */
#include "TlsTestServer.h"

#include "OutsideProgram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace UpdateCheckTests {

namespace {

void run(const std::string& command) {
    if (TestSupport::runShell(command + " 2>/dev/null >/dev/null").status != 0) {
        throw std::runtime_error("could not make the test certificates: " + command);
    }
}

// The certificates' folder, removed when the test program ends.
struct Folder {
    // mkdtemp writes the folder's final name over the XXXXXX in this string, so path is the real
    // path afterwards.
    std::string path = (std::filesystem::temp_directory_path() / "quenmire-update-check-XXXXXX").string();
    Folder() {
        if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("no folder for the test certificates");
    }
    ~Folder() {
        // The error_code overload reports a failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

TestCertificates make() {
    // Static, because the returned paths point into the folder long after make has returned.
    static const Folder made;
    const std::string& folder = made.path;
    std::string d = folder + "/";
    const std::string key = " -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 ";
    auto authority = [&](const std::string& name) {
        run("openssl req -x509 -days 2" + key + "-keyout " + d + name + ".key -out " + d + name +
            ".pem -subj /CN=" + name);
    };
    auto issue = [&](const std::string& name, const std::string& dns, const std::string& by) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before openssl reads it.
        std::ofstream(d + name + ".ext") << "subjectAltName=DNS:" << dns << "\n";
        run("openssl req -new" + key + "-keyout " + d + name + ".key -out " + d + name +
            ".csr -subj /CN=" + dns);
        run("openssl x509 -req -days 2 -in " + d + name + ".csr -CA " + d + by + ".pem -CAkey " + d + by +
            ".key -CAcreateserial -out " + d + name + ".pem -extfile " + d + name + ".ext");
        return TestCertificates::Pair{d + name + ".pem", d + name + ".key"};
    };
    // Both authorities come first, as issue signs with the key and certificate files they leave in
    // the folder.
    authority("test-authority");
    authority("stranger-authority");
    TestCertificates certificates;
    certificates.authority = d + "test-authority.pem";
    certificates.forHost = issue("host", TestCertificates::host, "test-authority");
    certificates.forOtherName = issue("other", "other.test", "test-authority");
    certificates.fromStranger = issue("stranger", TestCertificates::host, "stranger-authority");
    return certificates;
}

} // namespace

const TestCertificates& TestCertificates::shared() {
    static const TestCertificates certificates = make();
    return certificates;
}

struct TlsTestServer::State {
    Reply reply;
    int listener = -1;
    int port = 0;
    SSL_CTX* context = nullptr;
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::string lastRequest;
    int requests = 0;

    ~State() {
        if (listener >= 0) close(listener);
        SSL_CTX_free(context);
    }

    bool isStopped() const {
        std::lock_guard lock(mutex);
        return stopped;
    }

    void serve(int socket) {
        // A stalled client makes a read or write fail after five seconds instead of holding the
        // thread, and with it the destructor's join.
        timeval limit{5, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, socket);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            if (request.find("\r\n\r\n") != std::string::npos) {
                // Recorded before the reply is sent, so a test that has its answer finds the
                // request already counted.
                std::lock_guard lock(mutex);
                lastRequest = request.substr(0, request.find("\r\n\r\n"));
                ++requests;
            }
            if (reply.silent) {
                std::unique_lock lock(mutex);
                // The predicate covers a stop that came before the wait, whose notify would
                // otherwise be missed. The mutex is released while waiting, so the getters and the
                // destructor can go on.
                stopping.wait(lock, [this] { return stopped; });
            } else {
                std::size_t sent = 0;
                while (sent < reply.bytes.size()) {
                    int n = SSL_write(ssl, reply.bytes.data() + sent,
                                      static_cast<int>(reply.bytes.size() - sent));
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                // Sends the TLS close notice, which lets a client tell the end of a body without
                // Content-Length from a broken connection.
                SSL_shutdown(ssl);
            }
        }
        SSL_free(ssl);
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
        close(socket);
        // OpenSSL's error queue belongs to the thread; entries left by a failed handshake would
        // still be there for the next client.
        ERR_clear_error();
    }

    void loop() {
        while (!isStopped()) {
            pollfd wanted{listener, POLLIN, 0};
            if (poll(&wanted, 1, 20) <= 0) continue;
            int socket = accept(listener, nullptr, nullptr);
            if (socket >= 0) serve(socket);
        }
    }
};

TlsTestServer::TlsTestServer(const TestCertificates::Pair& identity, Reply reply)
    : state_(std::make_shared<State>()) {
    // A client that hangs up early must not end the test run.
    std::signal(SIGPIPE, SIG_IGN);
    state_->reply = std::move(reply);
    state_->context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(state_->context, identity.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(state_->context, identity.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("the test server cannot use its certificate");
    }
    state_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port was left at 0, so the system picks a free port, which getsockname reads back.
    socklen_t length = sizeof address;
    if (bind(state_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(state_->listener, 8) != 0 ||
        getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the test server cannot listen on loopback");
    }
    state_->port = ntohs(address.sin_port);
    thread_ = std::thread([state = state_] { state->loop(); });
}

TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    // A silent serve waits without a time limit, so the join below would hang without this.
    state_->stopping.notify_all();
    thread_.join();
}

int TlsTestServer::port() const {
    return state_->port;
}

std::string TlsTestServer::lastRequest() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastRequest;
}

int TlsTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

} // namespace UpdateCheckTests
