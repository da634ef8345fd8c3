#include "rfb/ViewerInput.h"

#include "MemoryClipboard.h"
#include "RecordingInputSink.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;
using TestSupport::InputEvent;
using TestSupport::MemoryClipboard;
using TestSupport::RecordingInputSink;

namespace {

constexpr std::uint32_t controlL = 0xFFE3;
constexpr std::uint32_t altL = 0xFFE9;
constexpr std::uint32_t deleteKey = 0xFFFF;

ViewerMessage key(std::uint32_t keysym, bool down) {
    return {ViewerMessage::Key{keysym, down}};
}
ViewerMessage cut(std::optional<std::string> text) {
    return {ViewerMessage::CutText{std::move(text)}};
}

class ViewerInputTest : public ::testing::Test {
  protected:
    ViewerInput make(std::function<void()> hook = {}, bool withSink = true) {
        return ViewerInput(withSink ? sink : nullptr, std::make_shared<ClipboardExchange>(clipboard),
                           std::move(hook));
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

TEST_F(ViewerInputTest, CtrlAltDelCallsTheHookAndKeepsDeleteFromTheSink) {
    int fired = 0;
    ViewerInput input = make([&] { ++fired; });
    for (auto [keysym, down] : {std::pair{controlL, true},
                                {altL, true},
                                {deleteKey, true},
                                {deleteKey, false},
                                {altL, false},
                                {controlL, false}}) {
        input.apply(key(keysym, down));
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sink->events(), (std::vector{InputEvent::key(controlL, true), InputEvent::key(altL, true),
                                           InputEvent::key(altL, false), InputEvent::key(controlL, false)}));
}

TEST_F(ViewerInputTest, WithoutASinkKeysArePassedNowhereAndTheChordIsNotWatched) {
    int fired = 0;
    ViewerInput input = make([&] { ++fired; }, false);
    for (std::uint32_t keysym : {controlL, altL, deleteKey})
        input.apply(key(keysym, true));
    input.apply({ViewerMessage::Pointer{1, 2, 0}});
    input.end();
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(sink->events().empty());
}

} // namespace
