/*
 * Drives each fake directly and checks what it hands out against what it records: bytes written,
 * frames asked for, input events and clipboard reads. No session or server runs here; a test plays
 * both sides, setting the fake up and then calling it as a component would. The frame helpers are
 * checked by pixel value and by whether storage is shared.
 */
#include "CountingFrameSource.h"
#include "MemoryClipboard.h"
#include "RecordingInputSink.h"
#include "ScriptedByteStream.h"
#include "TestFrames.h"

#include "rfb/RFBError.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using namespace TestSupport;
using quenmire::rfb::RFBError;
using Bytes = std::vector<std::uint8_t>;

TEST(ScriptedByteStream, ReadsTheScriptThenTheViewerHasClosed) {
    ScriptedByteStream stream({1, 2, 3, 4, 5});
    EXPECT_EQ(stream.readExactly(2), (Bytes{1, 2}));
    EXPECT_EQ(stream.unread(), 3u);
    // Caught by hand rather than with EXPECT_THROW, because the kind of the error matters as well
    // as its type.
    try {
        stream.readExactly(4);
        ADD_FAILURE() << "read past the script";
    } catch (const RFBError& error) {
        EXPECT_EQ(error.kind(), RFBError::Kind::connectionClosed);
    }
    // Three bytes were left when four were asked for, and the failed read still uses them up.
    EXPECT_EQ(stream.unread(), 0u);
}

TEST(ScriptedByteStream, RecordsEachWriteAndCanBreak) {
    ScriptedByteStream stream;
    stream.write(Bytes{1, 2});
    stream.write(Bytes{3});
    stream.lingerBeforeClose();
    EXPECT_EQ(stream.writes(), (std::vector<Bytes>{{1, 2}, {3}}));
    EXPECT_EQ(stream.written(), (Bytes{1, 2, 3}));
    EXPECT_EQ(stream.lingers(), 1);
    EXPECT_FALSE(stream.readsWhileWriting());

    stream.breakWrites();
    EXPECT_THROW(stream.write(Bytes{4}), RFBError);
    // The refused write must leave no trace in the record.
    EXPECT_EQ(stream.written(), (Bytes{1, 2, 3}));
}

TEST(CountingFrameSource, ShowAdvancesTheCounterAndCallsAreCounted) {
    CountingFrameSource source(solidFrame(4, 2, {1, 2, 3}));
    auto generation = source.frameGeneration();
    ASSERT_TRUE(generation);
    int woken = 0;
    generation->addWatcher([&] { ++woken; });
    source.show(patternFrame(8, 3));
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(source.width(), 8);
    EXPECT_EQ(pixelAt(source.latestFrame(), 5, 2), (Pixel{5, 2, 7}));
    source.wholeFrame();
    // The calls to width() and latestFrame() above show what is counted: size queries are not, and
    // a frame read counts under its own name only.
    EXPECT_EQ(source.calls(), (CountingFrameSource::Calls{.snapshot = 0, .latestFrame = 1, .wholeFrame = 1}));

    CountingFrameSource polled(solidFrame(1, 1, {}), {.name = "polled", .hasFrameGeneration = false});
    // Without a counter, `show` must still replace the picture and must not touch the null
    // pointer.
    EXPECT_EQ(polled.frameGeneration(), nullptr);
    polled.show(solidFrame(2, 2, {}));
    EXPECT_EQ(polled.height(), 2);
}

TEST(TestFrames, WithPixelChangesOnePixelInNewStorage) {
    auto frame = solidFrame(3, 3, {9, 9, 9, 255});
    auto changed = withPixel(frame, 2, 1, {1, 2, 3, 4});
    EXPECT_FALSE(changed.sharesStorage(frame));
    EXPECT_EQ(pixelAt(changed, 2, 1), (Pixel{1, 2, 3, 4}));
    // Putting the old value back gives a frame equal to the first one, which also shows that
    // `frame` was not altered by the first change.
    EXPECT_EQ(withPixel(changed, 2, 1, {9, 9, 9, 255}), frame);
    // Columns run from 0 to 2, so x = 3 is the first one outside.
    EXPECT_THROW(withPixel(frame, 3, 0, {}), std::out_of_range);
}

TEST(RecordingInputSink, SharedOrOnePerViewer) {
    auto shared = std::make_shared<RecordingInputSink>();
    EXPECT_EQ(shared->forViewer(), shared);

    auto perViewer = std::make_shared<RecordingInputSink>(true);
    auto first = perViewer->forViewer();
    first->key(0x61, true);
    first->pointer(3, 4, 1);
    first->releaseAll();
    // A second call to forViewer() makes a second sink, so this key must not appear among the
    // first viewer's events.
    perViewer->forViewer()->key(0x62, false);
    ASSERT_EQ(perViewer->viewers().size(), 2u);
    EXPECT_EQ(perViewer->viewers()[0]->events(),
              (std::vector<InputEvent>{InputEvent::key(0x61, true), InputEvent::pointer(3, 4, 1),
                                       InputEvent::releaseAll()}));
    EXPECT_EQ(perViewer->viewers()[1]->events(), (std::vector<InputEvent>{InputEvent::key(0x62, false)}));
    // The parent sink hands out the viewers' sinks but records none of their events itself.
    EXPECT_TRUE(perViewer->events().empty());
}

TEST(MemoryClipboard, ViewerTextIsCurrentAtOnce) {
    MemoryClipboard clipboard;
    EXPECT_EQ(clipboard.currentText(), std::nullopt);
    clipboard.setClipboard("from the viewer");
    EXPECT_EQ(clipboard.currentText(), "from the viewer");
    clipboard.copy("copied here");
    EXPECT_EQ(clipboard.currentText(), "copied here");
    // Text from copy() is the computer's own, so it is not listed among the viewer's texts.
    EXPECT_EQ(clipboard.viewerTexts(), (std::vector<std::string>{"from the viewer"}));
    // One read for each of the three currentText() calls; setting text and listing viewer texts do
    // not count.
    EXPECT_EQ(clipboard.reads(), 3);
}
