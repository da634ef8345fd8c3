/*
 * Runs the server's side of the RFB handshake against scripted viewers and compares its writes,
 * its final error and its calls to the password throttle, the address slots and the deadlines. The
 * order is version, security type, then, with a password, challenge and response, and last
 * ClientInit and ServerInit. Refusal and throttle are settled after the version and before any
 * challenge. Each test fills in the session's setup before running it, because the connection
 * takes its authenticator, attempts and streams from there.
 */
#include "SessionScripts.h"

#include "rfb/AuthThrottle.h"
#include "rfb/HandshakeDeadlines.h"
#include "rfb/HandshakeWatch.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/SourceSlots.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quenmire::rfb;
using namespace SessionScripts;
using namespace quenmire::support;
using TestSupport::hexBytes;
using TestSupport::InputEvent;

namespace {

// Serves in both directions: it is the server's greeting, the first write in each transcript, and
// the line a 3.8 viewer answers with.
const Bytes version = text("RFB 003.008\n");
const Bytes peerBytes{192, 168, 1, 7};

enum class Security { none, password };
// What stands in the viewer's way: a refusal text in the setup, a block on its address in the
// throttle, both, or neither.
enum class Gate { open, refused, throttled, refusedAndThrottled };

// One scripted handshake and what must come of it. The greeting is left out of server because the
// test puts it in front of each expected list.
struct TranscriptCase {
    const char* name;
    const char* clientVersion;
    Security security;
    Gate gate;
    // What the viewer sends after its version.
    Bytes viewer;
    // Each server write after the version, in order.
    std::vector<Bytes> server;
    // Absent: the handshake succeeded and serving ended with the stream.
    std::optional<RFBError> error;
    // How often the stream must be asked to linger before closing: once where the server's last
    // write explains a failure, and not at all otherwise.
    int lingers = 0;
};

TEST(RFBServerConnectionHandshake, Transcripts) {
    const Bytes ok = hexBytes("00000000");
    const Bytes failed = hexBytes("00000001");
    // Only 3.8 viewers get a reason after the failure code; its length 0x15 is the 21 characters
    // of the text. Older versions get the four-byte code alone.
    const Bytes failed38 = cat({hexBytes("00000001 00000015"), text("Authentication failed")});
    const Bytes challenge = SessionScripts::challenge();
    const Bytes right = rightResponse();
    const Bytes wrong = wrongResponse();
    // The é of the refusal set further down arrives as one ? byte, which makes 17 bytes, the 0x11
    // given as its length.
    const Bytes refusal = text("Connexion refus?e");
    const Bytes throttled = text("Too many wrong passwords from 192.168.1.7. Try again in 2 seconds.");
    const Bytes refusalLength = hexBytes("00000011");
    // 0x42 is 66, the length of the throttled text with this address and a wait of 2 seconds.
    // Another address or wording needs another length.
    const Bytes throttledLength = hexBytes("00000042");
    const RFBError unoffered = RFBError::malformed("client chose an unoffered security type");
    const RFBError authenticationFailed = RFBError::malformed("authentication failed");

    // From 3.7 on the server lists its types, as a count and then the types, and the viewer picks
    // one: {1, 1} offers None and {1, 2} offers VNC Authentication. For 3.3 the server states one
    // type in four bytes and the viewer sends no choice. With None, only 3.8 gets a result code
    // before ServerInit. The last byte of a successful viewer script is ClientInit. A refusal
    // sends zero types, one byte wide from 3.7 on and four bytes wide for 3.3, then the length and
    // the text.
    const std::vector<TranscriptCase> cases = {
        {"3.8 None", "RFB 003.008\n", Security::none, Gate::open, {1, 1}, {{1, 1}, ok, serverInit()}, {}},
        {"3.7 None", "RFB 003.007\n", Security::none, Gate::open, {1, 0}, {{1, 1}, serverInit()}, {}},
        {"3.3 None",
         "RFB 003.003\n",
         Security::none,
         Gate::open,
         {1},
         {hexBytes("00000001"), serverInit()},
         {}},
        {"3.8 None never asks a throttled source",
         "RFB 003.008\n",
         Security::none,
         Gate::throttled,
         {1, 1},
         {{1, 1}, ok, serverInit()},
         {}},
        {"3.8 right password",
         "RFB 003.008\n",
         Security::password,
         Gate::open,
         cat({{2}, right, {1}}),
         {{1, 2}, challenge, ok, serverInit()},
         {}},
        {"3.7 right password",
         "RFB 003.007\n",
         Security::password,
         Gate::open,
         cat({{2}, right, {0}}),
         {{1, 2}, challenge, ok, serverInit()},
         {}},
        {"3.3 right password",
         "RFB 003.003\n",
         Security::password,
         Gate::open,
         cat({right, {1}}),
         {hexBytes("00000002"), challenge, ok, serverInit()},
         {}},
        {"3.5 is served as 3.3",
         "RFB 003.005\n",
         Security::password,
         Gate::open,
         cat({right, {1}}),
         {hexBytes("00000002"), challenge, ok, serverInit()},
         {}},
        {"3.889 is served as 3.3",
         "RFB 003.889\n",
         Security::password,
         Gate::open,
         cat({right, {1}}),
         {hexBytes("00000002"), challenge, ok, serverInit()},
         {}},
        {"4.0 is served as 3.3",
         "RFB 004.000\n",
         Security::password,
         Gate::open,
         cat({right, {1}}),
         {hexBytes("00000002"), challenge, ok, serverInit()},
         {}},
        {"3.8 wrong password",
         "RFB 003.008\n",
         Security::password,
         Gate::open,
         cat({{2}, wrong}),
         {{1, 2}, challenge, failed38},
         authenticationFailed,
         1},
        {"3.7 wrong password",
         "RFB 003.007\n",
         Security::password,
         Gate::open,
         cat({{2}, wrong}),
         {{1, 2}, challenge, failed},
         authenticationFailed,
         1},
        {"3.3 wrong password",
         "RFB 003.003\n",
         Security::password,
         Gate::open,
         wrong,
         {hexBytes("00000002"), challenge, failed},
         authenticationFailed,
         1},
        {"4.0 wrong password",
         "RFB 004.000\n",
         Security::password,
         Gate::open,
         wrong,
         {hexBytes("00000002"), challenge, failed},
         authenticationFailed,
         1},
        {"3.8 refused",
         "RFB 003.008\n",
         Security::password,
         Gate::refused,
         {},
         {cat({{0}, refusalLength, refusal})},
         RFBError::refused(),
         1},
        {"3.7 refused",
         "RFB 003.007\n",
         Security::none,
         Gate::refused,
         {},
         {cat({{0}, refusalLength, refusal})},
         RFBError::refused(),
         1},
        {"3.3 refused",
         "RFB 003.003\n",
         Security::password,
         Gate::refused,
         {},
         {cat({hexBytes("00000000"), refusalLength, refusal})},
         RFBError::refused(),
         1},
        {"a refusal comes before the throttle",
         "RFB 003.008\n",
         Security::password,
         Gate::refusedAndThrottled,
         {},
         {cat({{0}, refusalLength, refusal})},
         RFBError::refused(),
         1},
        {"3.8 throttled",
         "RFB 003.008\n",
         Security::password,
         Gate::throttled,
         {},
         {cat({{0}, throttledLength, throttled})},
         RFBError::throttled(),
         1},
        {"3.3 throttled",
         "RFB 003.003\n",
         Security::password,
         Gate::throttled,
         {},
         {cat({hexBytes("00000000"), throttledLength, throttled})},
         RFBError::throttled(),
         1},
        {"3.8 chooses None when VNC Authentication is offered",
         "RFB 003.008\n",
         Security::password,
         Gate::open,
         {1},
         {{1, 2}},
         unoffered},
        {"3.7 chooses VNC Authentication when None is offered",
         "RFB 003.007\n",
         Security::none,
         Gate::open,
         {2},
         {{1, 1}},
         unoffered},
        {"a carriage return ends the version",
         "RFB 003.008\r",
         Security::password,
         Gate::open,
         {},
         {},
         RFBError::badClientVersion(text("RFB 003.008\r"))},
        {"two-digit fields",
         "RFB 03.0008\n",
         Security::password,
         Gate::open,
         {},
         {},
         RFBError::badClientVersion(text("RFB 03.0008\n"))},
        {"not RFB",
         "XYZ 003.008\n",
         Security::none,
         Gate::open,
         {},
         {},
         RFBError::badClientVersion(text("XYZ 003.008\n"))},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::FakeClock clock;
        AuthThrottle::Policy policy = AuthThrottle::Policy::standard;
        // Without free attempts the single failure recorded below already starts a block, so a
        // throttled case needs no series of wrong passwords.
        policy.allowance = 0;
        auto throttle = std::make_shared<AuthThrottle>(policy, clock.function());
        auto attempts = std::make_shared<PasswordAttempts>(PeerAddress::ipv4(peerBytes), throttle, "",
                                                           PasswordAttempts::Report{});
        // The block has to be recorded under the source that the session's own attempts will ask
        // about, hence attempts->source().
        if (c.gate == Gate::throttled || c.gate == Gate::refusedAndThrottled)
            throttle->failed(attempts->source());

        Session session(cat({text(c.clientVersion), c.viewer}));
        if (c.security == Security::password) {
            session.setup.authenticator = std::make_shared<PasswordAuthenticator>(password);
        }
        if (c.gate == Gate::refused || c.gate == Gate::refusedAndThrottled) {
            // Set in every refused case whatever the security type, since a refusal is sent
            // instead of the offer.
            session.setup.refusal = "Connexion refus\u00E9e";
        }
        // Given to sessions without a password too: the case of None with a throttled source
        // relies on it to show that the throttle is not consulted there.
        session.setup.attempts = attempts;

        RFBError error = session.run();

        std::vector<Bytes> expected{version};
        expected.insert(expected.end(), c.server.begin(), c.server.end());
        EXPECT_EQ(session.stream->writes(), expected);
        // A successful handshake still ends in an error: the script runs out after ClientInit, and
        // the next read finds the stream closed.
        EXPECT_EQ(error, c.error.value_or(RFBError::connectionClosed())) << error.description();
        EXPECT_EQ(session.established, c.error ? 0 : 1);
        // Input is released once when an established session ends. A handshake that failed must
        // not touch the input sink at all.
        EXPECT_EQ(session.sink->events(),
                  c.error ? std::vector<InputEvent>{} : std::vector{InputEvent::releaseAll()});
        EXPECT_EQ(session.stream->lingers(), c.lingers);
        // Every scripted byte must have been consumed, so a viewer script with bytes too many
        // fails here.
        EXPECT_EQ(session.stream->unread(), 0u);
    }
}

TEST(RFBServerConnectionHandshake, TheVersionRule) {
    // Only 003.008 and 003.007 keep their own minor version; any other well-formed line is served
    // as 3. 004.008 also gives 3, so the minor number counts only together with major version 3.
    const std::pair<const char*, int> wellFormed[] = {
        {"RFB 003.008\n", 8}, {"RFB 003.007\n", 7}, {"RFB 003.003\n", 3}, {"RFB 003.006\n", 3},
        {"RFB 003.889\n", 3}, {"RFB 004.000\n", 3}, {"RFB 000.000\n", 3}, {"RFB 004.008\n", 3},
    };
    for (const auto& [line, minor] : wellFormed) {
        EXPECT_EQ(RFBServerConnection::handshakeMinor(text(line)), minor) << line;
    }
    // In turn: newline absent, one byte too many, lower case, a comma for the dot, and an x among
    // the digits, which a lenient number parser might read as hexadecimal.
    for (const char* line :
         {"RFB 003.008", "RFB 003.008\n\n", "rfb 003.008\n", "RFB 003,008\n", "RFB 0x3.008\n"}) {
        EXPECT_THROW(RFBServerConnection::handshakeMinor(text(line)), RFBError) << line;
    }
    try {
        RFBServerConnection::handshakeMinor(text("RFB 003.008\r"));
    } catch (const RFBError& error) {
        // The carriage return is shown as \x0D, so the log tells which byte spoiled the line.
        EXPECT_EQ(
            error.description(),
            "the viewer asked for a protocol version this server does not speak (\"RFB 003.008\\x0D\")");
    }
}

// A stream that notes each read and write in the order they happen.
class LoggingStream final : public ByteStream {
  public:
    LoggingStream(std::shared_ptr<ByteStream> inner, std::function<void(std::string)> note)
        : inner_(std::move(inner)), note_(std::move(note)) {}

    // Noted only once the bytes have arrived. A read that fails throws before the note, which is
    // why the final read at the end of the script leaves no trace in the logs.
    std::vector<std::uint8_t> readExactly(std::size_t count) override {
        auto bytes = inner_->readExactly(count);
        note_("read " + std::to_string(count));
        return bytes;
    }
    // Noted before the bytes are passed on, so the number of held slots in the note is the one in
    // force when the write begins.
    void write(std::span<const std::uint8_t> bytes) override {
        note_("write " + std::to_string(bytes.size()));
        inner_->write(bytes);
    }
    // Passed on without a note, so the expected logs say nothing about closing.
    void close() override { inner_->close(); }
    void lingerBeforeClose() override {
        note_("linger");
        inner_->lingerBeforeClose();
    }

  private:
    std::shared_ptr<ByteStream> inner_;
    std::function<void(std::string)> note_;
};

// Puts stream traffic, deadlines, slot use and password reports into a single log, so that their
// order relative to one another can be compared and not just whether each happened.
TEST(RFBServerConnectionHandshake, SlotDeadlineAndThrottleCallsComeInOrder) {
    struct Case {
        const char* name;
        Bytes response;
        std::vector<std::string> log;
    };
    // The deadline is armed anew for each thing the viewer must send: 10 seconds for the version,
    // 10 for the type, 120 for the response, which a person may have to type, and 10 for
    // ClientInit. After a right password the slot is given back before the 36 bytes of ServerInit
    // go out. After a wrong one the report comes before the 29 bytes of failure (4 + 4 + 21), and
    // the slot is still held during the linger.
    const std::vector<Case> cases = {
        {"right password",
         rightResponse(),
         {"arm 10, 1 held", "write 12, 1 held", "read 12, 1 held", "write 2, 1 held", "arm 10, 1 held",
          "read 1, 1 held", "write 16, 1 held", "arm 120, 1 held", "read 16, 1 held", "write 4, 1 held",
          "arm 10, 1 held", "a newcomer from the same address is refused, 1 held", "read 1, 1 held",
          "write 36, 0 held", "established, 0 held"}},
        {"wrong password",
         wrongResponse(),
         {"arm 10, 1 held", "write 12, 1 held", "read 12, 1 held", "write 2, 1 held", "arm 10, 1 held",
          "read 1, 1 held", "write 16, 1 held", "arm 120, 1 held", "read 16, 1 held",
          "wrong password from 192.168.1.7, 1 held", "write 29, 1 held", "linger, 1 held"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::FakeClock clock;
        SourceSlots slots(16, 1, 60, clock.function());
        std::vector<std::string> log;
        // Reads the slot count at the moment of each event, so the log shows exactly between which
        // two steps the slot is released.
        auto note = [&](const std::string& what) {
            log.push_back(what + ", " + std::to_string(slots.heldInAll()) + " held");
        };

        // std::get throws if the reservation was refused. The variable stays in scope for the
        // whole run, so the later drop to 0 held comes from a release during the handshake, not
        // from this copy going away.
        auto admitted = std::get<SourceSlots::Admitted>(slots.reserve(PeerAddress::ipv4(peerBytes)));
        int arms = 0;
        auto watch = std::make_shared<HandshakeWatch>(
            HandshakeDeadlines::standard, admitted.slot, clock.function(), [&](double seconds) {
                char text[32];
                // %g prints whole seconds without decimals, giving "arm 10" as in the expected
                // logs.
                std::snprintf(text, sizeof text, "arm %g", seconds);
                note(text);
                // Before ClientInit the password is proven, so
                // the slot can no longer be given up.
                if (++arms == 4) {
                    // Reached only after a right password, as the wrong one ends the handshake at
                    // the third arming. The attempt is made from inside the arming callback, the
                    // one moment here between proof of the password and ClientInit.
                    bool refused = std::holds_alternative<SourceSlots::Refused>(
                        slots.reserve(PeerAddress::ipv4(peerBytes)));
                    note(refused ? "a newcomer from the same address is refused"
                                 : "a newcomer from the same address is let in");
                }
            });
        auto throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard, clock.function());
        auto attempts = std::make_shared<PasswordAttempts>(PeerAddress::ipv4(peerBytes), throttle, "",
                                                           [&](const std::string& line) { note(line); });

        // The wrong password leaves the final ClientInit byte unread, as the server stops after
        // its failure reply.
        Session session(cat({version, {2}, c.response, {1}}));
        // Wraps the session's scripted stream, so the connection reads and writes through the log
        // while the script still comes from the original.
        session.setup.stream = std::make_shared<LoggingStream>(session.stream, note);
        session.setup.authenticator = std::make_shared<PasswordAuthenticator>(password);
        session.setup.attempts = attempts;
        session.setup.watch = watch;
        session.setup.onEstablished = [&] { note("established"); };
        session.run();
        EXPECT_EQ(log, c.log);
    }
}

TEST(RFBServerConnectionHandshake, ARightPasswordClearsTheSourcesWrongOnes) {
    TestSupport::FakeClock clock;
    auto throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard, clock.function());
    auto attempts = std::make_shared<PasswordAttempts>(PeerAddress::ipv4(peerBytes), throttle, "",
                                                       PasswordAttempts::Report{});
    // Two failures lie within the standard free attempts, so the viewer still gets its challenge.
    throttle->failed(attempts->source());
    throttle->failed(attempts->source());

    Session session(cat({version, {2}, rightResponse(), {1}}));
    session.setup.authenticator = std::make_shared<PasswordAuthenticator>(password);
    session.setup.attempts = attempts;
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    // Counts one more failure and reads the total: 1 means that the earlier two were cleared, and
    // 3 would mean that they survived the right password.
    EXPECT_EQ(throttle->failed(attempts->source()).count, 1);
}

// Gives a response of the wrong length, as an authenticator without a valid
// key does.
class ShortAuthenticator final : public VNCAuthenticator {
  public:
    explicit ShortAuthenticator(std::size_t length) : length_(length) {}
    std::vector<std::uint8_t> expectedResponse(std::span<const std::uint8_t> challenge) const override {
        // Starts from the correct response and cuts it, so the 15 bytes left all match what a
        // viewer with the right password sends. Only a check of the length can tell them apart.
        Bytes response = quenmire::rfb::VNCAuthResponse::response(challenge, password);
        response.resize(length_);
        return response;
    }

  private:
    std::size_t length_;
};

TEST(RFBServerConnectionHandshake, AnAuthenticatorWithoutAValidKeyRejectsEveryResponse) {
    for (std::size_t length : {15u, 0u}) {
        // A comparison that stopped at the shorter length would accept the right response, and one
        // that filled the gap with zeros would accept the all-zero response against an empty
        // answer.
        for (const Bytes& response : {rightResponse(), Bytes(16, 0)}) {
            Session session(cat({version, {2}, response}));
            session.setup.authenticator = std::make_shared<ShortAuthenticator>(length);
            EXPECT_EQ(session.run(), RFBError::malformed("authentication failed")) << length;
        }
    }
}

TEST(RFBServerConnectionHandshake, AFailedRandomSourceSendsNoChallenge) {
    Session session(cat({version, {2}, rightResponse(), {1}}));
    session.setup.authenticator = std::make_shared<PasswordAuthenticator>(password);
    // Stands in for a system that cannot supply randomness. The session has to stop there, since a
    // predictable challenge would let a recorded response be used again.
    session.setup.randomBytes = [](std::size_t) -> Bytes {
        throw quenmire::support::RandomBytesError("no entropy");
    };
    // Running a connection directly lets the exception itself reach the test, where session.run()
    // hands back an RFBError.
    RFBServerConnection connection(session.setup);
    EXPECT_THROW(connection.run(), quenmire::support::RandomBytesError);
    // The greeting and the offer of VNC Authentication went out, and nothing after them.
    EXPECT_EQ(session.stream->writes(), (std::vector<Bytes>{version, {1, 2}}));

    Session shortRead(cat({version, {2}, rightResponse(), {1}}));
    shortRead.setup.authenticator = std::make_shared<PasswordAuthenticator>(password);
    // A source that returns 15 bytes for the 16-byte challenge counts as a failure as well: the
    // missing byte is not filled in.
    shortRead.setup.randomBytes = [](std::size_t) { return Bytes(15, 7); };
    RFBServerConnection second(shortRead.setup);
    EXPECT_THROW(second.run(), quenmire::support::RandomBytesError);
    EXPECT_EQ(shortRead.stream->writes(), (std::vector<Bytes>{version, {1, 2}}));
}

// Only what ServerInit needs.
class WideSource final : public FramebufferSource {
  public:
    // More than the 16-bit width field of ServerInit can hold; plain truncation would announce
    // 70000 - 65536 = 4464.
    int width() const override { return 70000; }
    int height() const override { return 1; }
    std::string name() const override { return "Caf\u00E9 \u2615"; }
    FrameBuffer snapshot() override { return TestSupport::solidFrame(70000, 1, {0, 0, 0, 0}); }
};

TEST(RFBServerConnectionHandshake, ServerInitClampsTheSizeAndSendsTheNameAsUTF8) {
    Session session(noneHandshake38());
    session.setup.desktop.source = std::make_shared<WideSource>();
    session.run();
    Bytes name = text("Caf\u00E9 \u2615");
    // Guards the literal itself: three ASCII letters, two bytes for é, a space and three bytes for
    // the cup make 9, the length sent below.
    ASSERT_EQ(name.size(), 9u);
    // Width clamped to FFFF, height 1, the 16 bytes of the standard pixel format, the name's
    // length in bytes rather than characters, then the name.
    EXPECT_EQ(session.stream->writes().back(),
              cat({hexBytes("FFFF 0001 20180001 00FF00FF 00FF1008 00000000 00000009"), name}));
    // The connection itself reports the clamped width too, matching what the viewer was told
    // instead of the source's 70000.
    EXPECT_EQ(session.connection->framebufferWidth(), 65535);
    EXPECT_EQ(session.connection->framebufferHeight(), 1);
}

} // namespace
