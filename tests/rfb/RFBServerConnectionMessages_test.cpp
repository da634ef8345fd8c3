/*
 * Plays scripted viewer sessions against an RFB server connection and checks how it treats the
 * messages that follow the handshake. Each test joins a handshake and raw client messages into one
 * byte string and calls run(), which works through them until an error, a closed connection
 * included, ends the session. The effects are then read back from the input sink, the clipboard,
 * the connection's state and the recorded writes. The last test feeds its stream from a second
 * thread, because its input depends on what the server wrote.
 */
#include "SessionScripts.h"

#include <gtest/gtest.h>

using namespace quenmire;
using namespace SessionScripts;
using namespace quenmire::rfb;
using TestSupport::hexBytes;
using TestSupport::InputEvent;

namespace {

// Version, security types, SecurityResult and ServerInit.
constexpr std::size_t handshakeWrites = 4;

// A ClientCutText message: type 6, three bytes of padding, a big-endian 32-bit length and the
// text. The argument must already be Latin-1, one byte per character, so that size() is the length
// on the wire.
Bytes cutText(std::string_view latin1) {
    return cat({hexBytes("06 000000"),
                rfb::BigEndian::bytes<std::uint32_t>(static_cast<std::uint32_t>(latin1.size())),
                text(latin1)});
}

// A full request: always answered at once with the whole frame, so that these
// turn-by-turn sessions never wait for the picture to change.
const Bytes request = hexBytes("03 00 0000 0000 0004 0002");

TEST(RFBServerConnectionMessages, MessagesTheSessionCannotServeEndIt) {
    // Type 1 comes as a lone byte, so it must be refused before anything more is read. The two
    // SetPixelFormat messages are complete and differ from a usable one in a single field:
    // true-colour flag 0, and 0x18 = 24 bits per pixel.
    const std::pair<Bytes, RFBError> cases[] = {
        {{1}, RFBError::unsupportedMessage(1)},
        {{7, 0, 0, 0}, RFBError::unsupportedMessage(7)},
        {hexBytes("00 000000 20 18 00 00 00FF 00FF 00FF 10 08 00 000000"),
         RFBError::malformed("colour-map (palette) pixel formats are not supported")},
        {hexBytes("00 000000 18 18 00 01 00FF 00FF 00FF 10 08 00 000000"),
         RFBError::malformed("unsupported bits-per-pixel 24 (RFB allows 8, 16 or 32)")},
    };
    for (const auto& [message, expected] : cases) {
        Session session(cat({noneHandshake38(), hexBytes("04 01 0000 00000061"), message}));
        EXPECT_EQ(session.run(), expected) << expected.description();
        // The key press sent ahead of the bad message still reaches the sink, and releaseAll
        // follows, so that no key stays down after the session.
        EXPECT_EQ(session.sink->events(),
                  (std::vector{InputEvent::key(0x61, true), InputEvent::releaseAll()}));
    }
}

TEST(RFBServerConnectionMessages, OverlongClipboardTextIsDroppedAndTheSessionGoesOn) {
    // One byte over the limit. The text has to be read off the stream even though it is dropped:
    // otherwise its first 'x' (0x78) would be taken for message type 120, and the pointer message
    // behind it would not arrive.
    Bytes overlong =
        cat({hexBytes("06 000000"),
             rfb::BigEndian::bytes<std::uint32_t>(RFBServerConnection::defaultMaxClipboardBytes + 1),
             Bytes(RFBServerConnection::defaultMaxClipboardBytes + 1, 'x')});
    Session session(cat({noneHandshake38(), overlong, hexBytes("05 01 0010 0020")}));
    session.clipboard->copy("kept");
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    EXPECT_EQ(session.clipboard->currentText(), "kept");
    EXPECT_TRUE(session.clipboard->viewerTexts().empty());
    EXPECT_EQ(session.sink->events(),
              (std::vector{InputEvent::pointer(16, 32, 1), InputEvent::releaseAll()}));
}

TEST(RFBServerConnectionMessages, PixelFormatsAndEncodingsAreAdopted) {
    // The list names hextile (5), CopyRect (1) and DesktopSize, whose number -223 is FFFFFF21 as a
    // signed 32-bit value.
    Session session(cat({noneHandshake38(), hexBytes("00 000000 10 10 00 01 001F 003F 001F 0B 05 00 000000"),
                         hexBytes("02 00 0003 00000005 00000001 FFFFFF21")}));
    session.run();
    EXPECT_EQ(session.connection->format(), (PixelFormat{.bitsPerPixel = 16,
                                                         .depth = 16,
                                                         .bigEndian = false,
                                                         .trueColor = true,
                                                         .redMax = 31,
                                                         .greenMax = 63,
                                                         .blueMax = 31,
                                                         .redShift = 11,
                                                         .greenShift = 5,
                                                         .blueShift = 0}));
    EXPECT_EQ(session.connection->encodings(),
              (Encodings{.desktopSize = true, .hextile = true, .copyRect = true}));

    // A new SetEncodings replaces the earlier list instead of adding to it, so an empty one leaves
    // nothing enabled.
    Session cleared(cat({noneHandshake38(), hexBytes("02 00 0001 00000010"), hexBytes("02 00 0000")}));
    cleared.run();
    EXPECT_EQ(cleared.connection->encodings(), Encodings{});
}

TEST(RFBServerConnectionMessages, ChangedClipboardTextGoesOutBeforeAnAnswerOnce) {
    Session session(cat({noneHandshake38(), request, request, request}));
    session.clipboard->copy("caf\u00E9\r\n");
    session.run();
    // Three requests, one ServerCutText. CR LF becomes LF and é becomes the single byte E9, which
    // makes the length 5.
    EXPECT_EQ(session.writesOfType(3, handshakeWrites),
              std::vector<Bytes>{cat({hexBytes("03 000000 00000005"), text("caf\xE9\n")})});
}

TEST(RFBServerConnectionMessages, AViewersClipboardTextIsNotSentBack) {
    Session session(cat({noneHandshake38(), cutText("one\r\ntwo\xE9"), request, request}));
    // The viewer's text arrives before the first request and replaces this one, so "before" has no
    // answer to go out with.
    session.clipboard->copy("before");
    session.run();
    EXPECT_EQ(session.clipboard->viewerTexts(), std::vector<std::string>{"one\ntwo\u00E9"});
    EXPECT_TRUE(session.writesOfType(3, handshakeWrites).empty());
}

TEST(RFBServerConnectionMessages, AnEchoOfLossyClipboardTextIsNotApplied) {
    // The input stays open because the echo can only be built once the server has written its
    // text.
    Session session(cat({noneHandshake38(), request}), {.keepOpen = true});
    session.clipboard->copy("\u041F\u0440\u0438\u0432\u0435\u0442");
    // The viewer echoes the ServerCutText it receives.
    std::thread viewer([&] {
        if (session.stream->waitForWrites(handshakeWrites + 1)) {
            // The clipboard text goes out before the update that answers the request.
            Bytes echo = session.stream->writes()[handshakeWrites];
            // Both cut-text messages share one layout, so changing the type from 3 to 6 turns the
            // server's message into the viewer's.
            echo[0] = 6;
            session.stream->feed(cat({echo, request}));
        }
        // Outside the if, so that run() also returns when the wait fails.
        session.stream->endInput();
    });
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    viewer.join();
    // None of the six Cyrillic letters exists in Latin-1, so each goes out as '?'. Applying the
    // echo would overwrite the real text with question marks.
    EXPECT_EQ(session.writesOfType(3, handshakeWrites),
              std::vector<Bytes>{cat({hexBytes("03 000000 00000006"), text("??????")})});
    EXPECT_EQ(session.clipboard->currentText(), "\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_TRUE(session.clipboard->viewerTexts().empty());
}

} // namespace
