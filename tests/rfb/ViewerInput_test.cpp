/*
 * Drives a ViewerInput with hand-made viewer messages and looks at what comes out of its two ends:
 * input events in a recording sink and text in an in-memory clipboard. The fixture keeps hold of
 * both, so a test can read them after the input has ended. Ending is final: messages applied
 * afterwards leave no trace in either.
 */
#include "rfb/ViewerInput.h"

#include "MemoryClipboard.h"
#include "RecordingInputSink.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;
using TestSupport::InputEvent;
using TestSupport::MemoryClipboard;
using TestSupport::RecordingInputSink;

namespace {

ViewerMessage key(std::uint32_t keysym, bool down) {
    return {ViewerMessage::Key{keysym, down}};
}
ViewerMessage cut(std::optional<std::string> text) {
    return {ViewerMessage::CutText{std::move(text)}};
}

class ViewerInputTest : public ::testing::Test {
  protected:
    ViewerInput make(bool withSink = true) {
        // Without a sink the input gets a null pointer, while the fixture's own sink stays alive
        // to show that nothing reached it.
        return ViewerInput(withSink ? sink : nullptr, std::make_shared<ClipboardExchange>(clipboard));
    }

    std::shared_ptr<RecordingInputSink> sink = std::make_shared<RecordingInputSink>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>("computer");
};

TEST_F(ViewerInputTest, InputReachesTheSinkUntilTheEnd) {
    ViewerInput input = make();
    input.apply(key(0x61, true));
    input.apply({ViewerMessage::Pointer{65535, 65535, 1}});
    input.apply({UpdateMessage::request(true)});
    input.end();
    input.apply(key(0x61, false));
    input.apply({ViewerMessage::Pointer{1, 1, 0}});
    input.apply(cut("late"));

    // The update request leaves no event here, and end() adds one releaseAll, so the key still
    // held down at that point is let go even though its own release comes too late.
    EXPECT_EQ(sink->events(), (std::vector{InputEvent::key(0x61, true), InputEvent::pointer(65535, 65535, 1),
                                           InputEvent::releaseAll()}));
    EXPECT_TRUE(clipboard->viewerTexts().empty());
    EXPECT_TRUE(input.ended());
}

TEST_F(ViewerInputTest, ClipboardTextWithoutTextChangesNothing) {
    ViewerInput input = make();
    input.apply(cut(std::nullopt));
    EXPECT_EQ(clipboard->currentText(), "computer");
    input.apply(cut("viewer"));
    EXPECT_EQ(clipboard->currentText(), "viewer");
}

TEST_F(ViewerInputTest, WithoutASinkKeysAndPointerArePassedNowhere) {
    ViewerInput input = make(false);
    input.apply(key(0xFFFF, true));
    input.apply({ViewerMessage::Pointer{1, 2, 0}});
    input.end();
    EXPECT_TRUE(sink->events().empty());
}

} // namespace
