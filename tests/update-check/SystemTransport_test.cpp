/*
 * Runs the real SystemTransport against local servers and checks what a fetch returns and what the
 * server saw of it. fetchFrom starts a TlsTestServer with a chosen certificate and reply, routes
 * the feed's host name to its port and gathers the result with the server's own counts; fetchReply
 * does this with the certificate for the right host. The proxy test builds its own feed and
 * ConnectTestProxy instead, since there the way to the feed has to come from the environment.
 */
#include "update-check/SystemTransport.h"
#include "update-check/UpdateFeed.h"

#include "ConnectTestProxy.h"
#include "ScopedEnvironment.h"
#include "TlsTestServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quenmire::update_check;
using TestSupport::ScopedEnvironment;
using UpdateCheckTests::ConnectTestProxy;
using UpdateCheckTests::TestCertificates;
using UpdateCheckTests::TlsTestServer;

namespace {

constexpr std::size_t limit = 65536;

// With announce false the head has no Content-Length, so the body ends where the connection
// closes.
std::string ok(const std::string& body, bool announce = true) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (announce) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "Connection: close\r\n\r\n" + body;
}

// What the server saw is copied out here, as the server is gone when fetchFrom returns.
struct Fetched {
    UpdateFetch fetch;
    std::string request;
    int requests;
};

Fetched fetchFrom(const TestCertificates::Pair& identity, TlsTestServer::Reply reply, double timeout = 5) {
    const auto& certificates = TestCertificates::shared();
    TlsTestServer server(identity, std::move(reply));
    // The route ties feed.test:443 to the server's loopback port, so the URL keeps the name that
    // the certificate is checked against while the connection stays on this machine.
    SystemTransport transport(SystemTransport::Route{std::string(TestCertificates::host) +
                                                         ":443:127.0.0.1:" + std::to_string(server.port()),
                                                     certificates.authority});
    std::string url =
        UpdateFeed::macServer.url("https://" + std::string(TestCertificates::host) + "/updates/");
    UpdateFetch fetch = transport.fetch(url, "QuenmireServer/1.5 (macos)", timeout, limit);
    return {fetch, server.lastRequest(), server.requests()};
}

Fetched fetchReply(const std::string& bytes) {
    return fetchFrom(TestCertificates::shared().forHost, {bytes});
}

bool failed(const UpdateFetch& fetch) {
    return std::holds_alternative<UpdateFetch::Failed>(fetch.kind);
}

// Empty for any result but Failed, so it can go into an expectation's message whatever came back.
std::string why(const UpdateFetch& fetch) {
    auto* f = std::get_if<UpdateFetch::Failed>(&fetch.kind);
    return f ? f->why : "";
}

TEST(SystemTransportTest, AsksForTheFeedWithItsThreeHeaders) {
    auto fetched = fetchReply(ok(R"({"product":"quenmire-macserver"})"));
    EXPECT_EQ(fetched.fetch,
              (UpdateFetch{UpdateFetch::Answered{200, R"({"product":"quenmire-macserver"})"}}));
    // The server keeps the head without its closing blank line, so the last header stands here
    // without a line end.
    EXPECT_EQ(fetched.request, "GET /updates/quenmire-macserver/macos.json HTTP/1.1\r\n"
                               "Host: feed.test\r\n"
                               "User-Agent: QuenmireServer/1.5 (macos)\r\n"
                               "Accept: application/json\r\n"
                               "Accept-Language: *");
}

TEST(SystemTransportTest, ReportsOtherStatusesWithoutTheirBodies) {
    struct Case {
        std::string reply;
        int status;
    };
    // The 302 sends three bytes of body and the 404 nine, yet the result must carry the status and
    // an empty string.
    for (const auto& c : std::vector<Case>{
             {"HTTP/1.1 301 Moved\r\nLocation: https://feed.test/elsewhere\r\nContent-Length: 0\r\n\r\n",
              301},
             {"HTTP/1.1 302 Found\r\nLocation: https://other.test/\r\nContent-Length: 3\r\n\r\nabc", 302},
             {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here.", 404},
         }) {
        auto fetched = fetchReply(c.reply);
        EXPECT_EQ(fetched.fetch, (UpdateFetch{UpdateFetch::Answered{c.status, ""}})) << c.status;
        EXPECT_EQ(fetched.requests, 1) << "a redirect was followed";
    }
}

TEST(SystemTransportTest, HoldsTheBodyToTheLimit) {
    // Exactly 65536 bytes still pass, both with the length announced and with the end marked by
    // the close.
    std::string exact(limit, 'x');
    EXPECT_EQ(fetchReply(ok(exact)).fetch, (UpdateFetch{UpdateFetch::Answered{200, exact}}));
    EXPECT_EQ(fetchReply(ok(exact, false)).fetch, (UpdateFetch{UpdateFetch::Answered{200, exact}}));

    const UpdateFetch tooLarge{UpdateFetch::TooLarge{}};
    // No body follows this head, so the result can be TooLarge only if the announced 70000 is
    // compared with the limit.
    EXPECT_EQ(fetchReply("HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n").fetch, tooLarge);
    // One byte over, 65537, and nothing announces it: the limit has to be applied to the bytes
    // received.
    EXPECT_EQ(fetchReply(ok(std::string(limit + 1, 'x'), false)).fetch, tooLarge);
}

TEST(SystemTransportTest, ABodyCutShortFails) {
    // The head promises 100 bytes and 11 arrive before the close, so the piece must not pass as an
    // answer.
    auto fetched = fetchReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"product\":");
    EXPECT_TRUE(failed(fetched.fetch)) << why(fetched.fetch);
}

TEST(SystemTransportTest, ASilentServerTimesOut) {
    // The server holds a silent connection until it is destroyed, which happens only after fetch
    // returns, so the transport's own limit of 0.2 seconds has to end the fetch.
    auto fetched = fetchFrom(TestCertificates::shared().forHost, {"", true}, 0.2);
    ASSERT_TRUE(failed(fetched.fetch));
    EXPECT_NE(why(fetched.fetch).find("timed out"), std::string::npos) << why(fetched.fetch);
}

TEST(SystemTransportTest, RefusesCertificatesItCannotTrust) {
    const auto& certificates = TestCertificates::shared();
    // Each certificate fails one check: the first has another name from the right authority, the
    // second the right name from an authority the transport was not given. The handshake must end
    // there, so the server counts no request.
    for (const auto* identity : {&certificates.forOtherName, &certificates.fromStranger}) {
        auto fetched = fetchFrom(*identity, {ok("{}")});
        EXPECT_TRUE(failed(fetched.fetch)) << identity->certificate;
        EXPECT_EQ(fetched.requests, 0);
    }
}

TEST(SystemTransportTest, ReachesTheFeedThroughAnHttpProxy) {
    struct Case {
        std::string name;
        // The proxy's answer to the CONNECT, without its blank line.
        std::string tunnel;
        std::string feedReply;
        std::optional<UpdateFetch> fetch; // none: the fetch fails
    };
    const std::string body = R"({"product":"quenmire-macserver"})";
    const std::vector<Case> cases{
        {"tunnel made", "HTTP/1.1 200 Connection established", ok(body),
         UpdateFetch{UpdateFetch::Answered{200, body}}},
        {"tunnel made with headers of its own", "HTTP/1.1 200 Connection established\r\nProxy-Agent: test",
         ok(body), UpdateFetch{UpdateFetch::Answered{200, body}}},
        {"the feed answers 404 through the tunnel", "HTTP/1.1 200 Connection established",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", UpdateFetch{UpdateFetch::Answered{404, ""}}},
        {"the proxy refuses the tunnel", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0", ok(body),
         std::nullopt},
    };
    const auto& certificates = TestCertificates::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer feed(certificates.forHost, {c.feedReply});
        ConnectTestProxy proxy(c.tunnel, feed.port());
        // As a desktop sets the proxy for the session; before the fetch
        // starts, while no other thread reads the environment.
        ScopedEnvironment httpsProxy("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
        // Passing no value for the other spellings keeps settings of the machine that runs the
        // tests from choosing another proxy or going round this one.
        ScopedEnvironment upperProxy("HTTPS_PROXY", std::nullopt);
        ScopedEnvironment noProxy("no_proxy", std::nullopt);
        ScopedEnvironment upperNoProxy("NO_PROXY", std::nullopt);
        // The feed's own name goes to the proxy, which alone knows where it is.
        SystemTransport transport(SystemTransport::Route{"", certificates.authority});
        std::string url =
            UpdateFeed::macServer.url("https://" + std::string(TestCertificates::host) + "/updates/");
        UpdateFetch fetch = transport.fetch(url, "QuenmireServer/1.5 (macos)", 5, limit);

        // Checked for the refused case too: the CONNECT names the feed's host, not the loopback
        // port behind it.
        EXPECT_EQ(proxy.lastRequestLine(), "CONNECT feed.test:443 HTTP/1.1");
        if (c.fetch) {
            EXPECT_EQ(fetch, *c.fetch) << why(fetch);
            EXPECT_EQ(feed.requests(), 1);
        } else {
            ASSERT_TRUE(failed(fetch));
            EXPECT_NE(why(fetch).find("403"), std::string::npos) << why(fetch);
            EXPECT_EQ(feed.requests(), 0);
        }
    }
}

TEST(SystemTransportTest, RefusesAddressesThatAreNotHttps) {
    SystemTransport transport;
    auto fetch = transport.fetch("http://127.0.0.1:1/feed.json", "QuenmireServer/1.5 (macos)", 1, limit);
    EXPECT_TRUE(failed(fetch));
}

} // namespace
