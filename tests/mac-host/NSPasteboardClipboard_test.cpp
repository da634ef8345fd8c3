/*
 * Checks that the clipboard answers with its own unfinished writes and otherwise reads the
 * pasteboard as seldom as it can. Writes wait in the fake's queue until a test runs them, which
 * makes the time between setting and landing visible.
 */
#include "mac-host/NSPasteboardClipboard.h"

#include <gtest/gtest.h>

#include <deque>

using namespace RemoteFramebufferServer;

namespace {

struct FakePasteboard : MacPasteboard {
    std::int64_t count = 0;
    std::optional<std::string> text;
    int reads = 0;
    std::deque<std::function<void()>> mainThread;
    std::int64_t changeCount() override { return count; }
    std::optional<std::string> read() override {
        ++reads;
        return text;
    }
    void write(const std::string& value) override {
        text = value;
        ++count;
    }
    void onMainThread(std::function<void()> task) override { mainThread.push_back(std::move(task)); }
    // The queue must not be empty, as front() would then be undefined. The task is taken off
    // before it runs, so it may queue another.
    void runOne() {
        auto task = std::move(mainThread.front());
        mainThread.pop_front();
        task();
    }
};

} // namespace

TEST(NSPasteboardClipboard, ReturnsPendingWritesUntilTheNewestLands) {
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto clipboard = std::make_shared<NSPasteboardClipboard>(pasteboard);
    clipboard->setClipboard("A");
    clipboard->setClipboard("B");
    EXPECT_EQ(clipboard->currentText(), "B");
    pasteboard->runOne(); // A lands: B stays pending
    EXPECT_EQ(clipboard->currentText(), "B");
    EXPECT_EQ(pasteboard->reads, 0);
    pasteboard->runOne();
    EXPECT_EQ(clipboard->currentText(), "B");
    // Once B has landed the text comes from the pasteboard, which is the first real read.
    EXPECT_EQ(pasteboard->reads, 1);
}

TEST(NSPasteboardClipboard, ReadsAgainOnlyWhenTheCountMoves) {
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto clipboard = std::make_shared<NSPasteboardClipboard>(pasteboard);
    EXPECT_EQ(clipboard->currentText(), std::nullopt);
    EXPECT_EQ(clipboard->currentText(), std::nullopt);
    EXPECT_EQ(pasteboard->reads, 2); // no text: read each time
    // The count stays the same, but the new text is still found because an empty result is not
    // kept. From then on x is reused until the count moves.
    pasteboard->text = "x";
    EXPECT_EQ(clipboard->currentText(), "x");
    EXPECT_EQ(clipboard->currentText(), "x");
    EXPECT_EQ(pasteboard->reads, 3);
    pasteboard->text = "\u0436\u4E2D";
    pasteboard->count = 7;
    EXPECT_EQ(clipboard->currentText(), "\u0436\u4E2D");
}
