#include "SessionScripts.h"

#include <gtest/gtest.h>

using namespace quenmire;
using namespace SessionScripts;
using namespace quenmire::rfb;
using TestSupport::hexBytes;
using TestSupport::InputEvent;

// Sessions over a stream that reads while it writes: a reader thread beside
// the session's own.

namespace {

constexpr TestSupport::ScriptedByteStream::Options alongside{.readsWhileWriting = true, .keepOpen = true};

const Bytes request = hexBytes("03 01 0000 0000 0004 0002");

Bytes key(std::uint32_t keysym, bool down) {
    return cat(
        {{4, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0}, rfb::BigEndian::bytes<std::uint32_t>(keysym)});
}

TEST(RFBServerConnectionConcurrency, InputIsAppliedAsItIsRead) {
    Session session(
        cat({noneHandshake38(), key(0x61, true), request, hexBytes("05 01 0001 0002"), key(0x61, false)}),
        alongside);
    session.stream->endInput();
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    EXPECT_EQ(session.sink->events(), (std::vector{InputEvent::key(0x61, true), InputEvent::pointer(1, 2, 1),
                                                   InputEvent::key(0x61, false), InputEvent::releaseAll()}));
}

TEST(RFBServerConnectionConcurrency, TheReadersErrorEndsTheSessionAfterWhatItQueued) {
    Session session(cat({noneHandshake38(),
                         hexBytes("00 000000 08 08 00 01 0007 0007 0003 05 02 00 000000"),
                         hexBytes("02 00 0001 00000005"),
                         {7}}),
                    {.readsWhileWriting = true});
    EXPECT_EQ(session.run(), RFBError::unsupportedMessage(7));
    EXPECT_EQ(session.connection->format().bitsPerPixel, 8);
    EXPECT_EQ(session.connection->encodings(), Encodings{.hextile = true});
    EXPECT_EQ(session.sink->events(), std::vector{InputEvent::releaseAll()});
}

// Serving ends while the reader still waits for the viewer: the answering
// side fails to write the clipboard text that the first request brings.
// The reader drops the message it was waiting for and reads no further, so
// a viewer's backlog of input is never read, let alone typed.
TEST(RFBServerConnectionConcurrency, KeysReadAfterTheEndAreDroppedAndTheReaderReadsNoFurther) {
    Session session(cat({noneHandshake38(), request}), alongside);
    session.clipboard->copy("news");
    session.setup.onEstablished = [&] { session.stream->breakWrites(); };
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    EXPECT_EQ(session.sink->events(), std::vector{InputEvent::releaseAll()});

    Bytes backlog;
    for (int i = 0; i < 1000; ++i)
        backlog = cat({backlog, key(0x61, true), hexBytes("05 01 0001 0002")});
    // The reader waits for its next message meanwhile, taking nothing.
    const std::size_t readBefore = session.stream->handedOut();
    session.stream->feed(backlog);
    session.connection.reset(); // waits for the reader
    EXPECT_EQ(session.sink->events(), std::vector{InputEvent::releaseAll()});
    // At most the message it was waiting for when the end came (or nothing,
    // when the close came before the reader woke).
    EXPECT_LE(session.stream->handedOut() - readBefore, key(0x61, true).size());
}

TEST(RFBServerConnectionConcurrency, DestroyingTheSessionEndsItsReader) {
    Session session(cat({noneHandshake38(), request}), alongside);
    session.clipboard->copy("news");
    session.setup.onEstablished = [&] { session.stream->breakWrites(); };
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    EXPECT_FALSE(session.stream->closed());

    session.connection.reset();
    EXPECT_TRUE(session.stream->closed());
}

// A flood of input and requests while the computer's clipboard changes: the
// keys arrive in order, and no clipboard text goes out more than once.
TEST(RFBServerConnectionConcurrency, AFloodOfMessagesIsServedInOrder) {
    constexpr int keys = 2000;
    Session session(noneHandshake38(), alongside);
    std::thread viewer([&] {
        for (int i = 0; i < keys; ++i) {
            session.stream->feed(cat({key(static_cast<std::uint32_t>(i), true), request}));
            if (i % 100 == 0) session.clipboard->copy("text " + std::to_string(i));
        }
        session.stream->endInput();
    });
    EXPECT_EQ(session.run(), RFBError::connectionClosed());
    viewer.join();

    auto events = session.sink->events();
    ASSERT_EQ(events.size(), keys + 1u);
    for (int i = 0; i < keys; ++i)
        EXPECT_EQ(events[static_cast<std::size_t>(i)], InputEvent::key(static_cast<std::uint32_t>(i), true));
    EXPECT_EQ(events.back(), InputEvent::releaseAll());
    EXPECT_LE(session.writesOfType(3, 4).size(), static_cast<std::size_t>(keys / 100));
}

} // namespace
