/*
 * Runs a reader on a second thread against a stream held open by `keepOpen`, and checks that
 * feeding, ending and closing the stream each release it. The future carries the reader's
 * exception back to the test thread, where get() throws it again.
 */
#include "ScriptedByteStream.h"

#include "rfb/RFBError.h"

#include <gtest/gtest.h>

#include <future>

using namespace quenmire::rfb;

using quenmire::rfb::RFBError;
using TestSupport::ScriptedByteStream;
using Bytes = std::vector<std::uint8_t>;

TEST(ScriptedByteStreamConcurrency, AnOpenStreamWaitsForTheViewer) {
    ScriptedByteStream stream({1}, {.readsWhileWriting = true, .keepOpen = true});
    auto reader = std::async(std::launch::async, [&] {
        Bytes first = stream.readExactly(3);
        stream.write(first);
        return stream.readExactly(1);
    });
    // Whether the reader is already waiting does not matter: its first read needs all three bytes.
    stream.feed(Bytes{2, 3});
    ASSERT_TRUE(stream.waitForWrites(1));
    EXPECT_EQ(stream.written(), (Bytes{1, 2, 3}));
    stream.endInput();
    EXPECT_THROW(reader.get(), RFBError);
}

TEST(ScriptedByteStreamConcurrency, CloseWakesAWaitingReader) {
    ScriptedByteStream stream({}, {.readsWhileWriting = true, .keepOpen = true});
    auto reader = std::async(std::launch::async, [&] { return stream.readExactly(1); });
    stream.close();
    EXPECT_THROW(reader.get(), RFBError);
    EXPECT_TRUE(stream.closed());
    EXPECT_THROW(stream.write(Bytes{1}), RFBError);
}
