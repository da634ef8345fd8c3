#include "InMemoryViewer.h"
#include "TestFormats.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quenmire;
using namespace InMemoryViewer;
using namespace quenmire::rfb;
namespace Encoding = TestSupport::Encoding;
using TestSupport::CountingFrameSource;
using TestSupport::patternFrame;
using TestSupport::RectHeader;
using TestSupport::withPixel;

// When updates are sent: the order of answers against the messages that
// follow a pending request, the collapse of queued requests, and the spacing
// of looks and waits, on the session's fake clock.

namespace {

constexpr double idleLook = 0.1;
constexpr double fruitlessLook = 33'333'333 / 1e9;
constexpr double turnWait = 0.033;

std::shared_ptr<CountingFrameSource> countingSource(bool hasCounter) {
    return std::make_shared<CountingFrameSource>(
        patternFrame(40, 30), CountingFrameSource::Options{.hasFrameGeneration = hasCounter});
}

std::unique_ptr<Viewer> watch(const std::shared_ptr<CountingFrameSource>& source,
                              Viewer::Serving serving = Viewer::Serving::alongside) {
    return std::make_unique<Viewer>(serving, [source](SessionScripts::Session&) { return source; });
}

// A viewer served alongside with `clipboard` as the computer's, once it has
// read its first update.
std::unique_ptr<Viewer> watchWithClipboard(const std::shared_ptr<CountingFrameSource>& source,
                                           const std::shared_ptr<TestSupport::MemoryClipboard>& clipboard) {
    auto viewer = std::make_unique<Viewer>(Viewer::Serving::alongside,
                                           [source, clipboard](SessionScripts::Session& session) {
                                               session.clipboard = clipboard;
                                               session.setup.desktop.clipboard = clipboard;
                                               return source;
                                           });
    viewer->send(Messages::request(true));
    viewer->update();
    return viewer;
}

// The first update, then an incremental request that the session keeps
// pending: it has begun its first timed wait when this returns.
void pendingRequest(Viewer& viewer) {
    viewer.send(Messages::request(true));
    viewer.update();
    viewer.mark();
    viewer.send(Messages::request(true));
    EXPECT_TRUE(viewer.awaitQueued());
}

// A copy of a picture in new storage: shown, it moves the counter but no
// pixel.
FrameBuffer samePictureAnew(const FrameBuffer& frame) {
    return FrameBuffer(frame.width(), frame.height(), frame.bytes());
}

TEST(AnsweringConcurrency, APendingRequestIsAnsweredBeforeTheMessageAfterIt) {
    struct Case {
        const char* name;
        Bytes next;
        bool changeOwed;
        std::vector<RectHeader> answer;
        std::vector<RectHeader> thenFull;
    };
    const std::vector<RectHeader> changedTile{{0, 0, 40, 30, Encoding::raw}};
    const Case cases[] = {
        {"pixel format",
         Messages::setPixelFormat(TestFormats::rgb565BE),
         false,
         {},
         {{0, 0, 40, 30, Encoding::raw}}},
        {"encodings",
         Messages::setEncodings({Encoding::hextile}),
         false,
         {},
         {{0, 0, 40, 30, Encoding::hextile}}},
        {"full request", Messages::request(false), false, {}, {{0, 0, 40, 30, Encoding::raw}}},
        // Without a counter the change is found by comparing, and goes in
        // the format the request was made under.
        {"pixel format after a change",
         Messages::setPixelFormat(TestFormats::rgb565BE),
         true,
         changedTile,
         {{0, 0, 40, 30, Encoding::raw}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = countingSource(!c.changeOwed);
        auto viewer = watch(source);
        pendingRequest(*viewer);
        const FrameBuffer changed = withPixel(patternFrame(40, 30), 3, 3, {9, 9, 9});
        if (c.changeOwed) source->show(changed);

        const std::size_t before = viewer->session.stream->writes().size();
        viewer->send(c.next);
        EXPECT_EQ(viewer->update(), c.answer);
        if (c.answer.empty()) {
            EXPECT_EQ(viewer->session.stream->writes()[before], (Bytes{0, 0, 0, 0}));
        }
        EXPECT_EQ(viewer->model->differenceFrom(c.changeOwed ? changed : patternFrame(40, 30)), "");

        if (c.next[0] == 0) viewer->model->setFormat(TestFormats::rgb565BE);
        if (c.next[0] != 3) viewer->send(Messages::request(false));
        EXPECT_EQ(viewer->update(), c.thenFull);
        EXPECT_EQ(viewer->model->differenceFrom(source->latestFrame()), "");
    }
}

TEST(AnsweringConcurrency, QueuedIncrementalRequestsGetOneUpdatePerChange) {
    auto source = countingSource(true);
    auto viewer = watch(source);
    viewer->send(Messages::request(true));
    viewer->update();

    FrameBuffer frame = patternFrame(40, 30);
    for (int change = 1; change <= 3; ++change) {
        SCOPED_TRACE(change);
        // Several requests in flight; the key behind them shows that the
        // reader has queued them all, and the timed wait that the session
        // has begun shows that it holds the first one pending. A change that
        // came before that wait would answer the first request on its own
        // and leave the others pending.
        viewer->mark();
        viewer->send(
            SessionScripts::cat({Messages::request(true), Messages::request(true), Messages::request(true),
                                 Messages::keyDown(static_cast<std::uint32_t>(change))}));
        ASSERT_TRUE(eventually(
            [&] { return viewer->session.sink->events().size() == static_cast<std::size_t>(change); }));
        ASSERT_TRUE(viewer->awaitQueued());

        frame = withPixel(frame, change, change, {1, 2, 3});
        source->show(frame);
        EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
        EXPECT_EQ(viewer->model->differenceFrom(frame), "");

        // Nothing else was pending: the next answer is the full request's,
        // with no empty update before it.
        viewer->send(Messages::request(false));
        EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
    }
}

TEST(AnsweringConcurrency, AStillPictureIsLookedAtEveryTenthOfASecondWithAClipboardCheck) {
    auto source = countingSource(true);
    auto viewer = watch(source);
    pendingRequest(*viewer);
    EXPECT_EQ(viewer->session.waits->delays().back(), idleLook);

    viewer->session.clipboard->copy("news");
    const std::size_t before = viewer->session.stream->writes().size();
    viewer->mark();
    viewer->session.waits->advance(idleLook);
    ASSERT_TRUE(viewer->session.stream->waitForWrites(before + 1));
    EXPECT_EQ(viewer->session.stream->writes()[before][0], 3); // ServerCutText, no update
    EXPECT_TRUE(viewer->awaitQueued());
    EXPECT_EQ(viewer->session.waits->delays().back(), idleLook);
    EXPECT_EQ(source->calls().latestFrame, 0); // the counter stood still: no look
    EXPECT_EQ(viewer->session.stream->writes().size(), before + 1);
}

TEST(AnsweringConcurrency, AClipboardThatTellsOfItsChangesSparesTheStillPictureItsTimer) {
    auto source = countingSource(true);
    auto clipboard = TestSupport::MemoryClipboard::counting();
    auto viewer = watchWithClipboard(source, clipboard);
    const std::size_t before = viewer->session.stream->writes().size();
    viewer->send(Messages::request(true));
    ASSERT_TRUE(eventually([&] { return source->frameGeneration()->watcherCount() == 1; }));

    // The session's clock stands still: only the clipboard's own counter
    // can bring its news.
    clipboard->copy("news");
    ASSERT_TRUE(viewer->session.stream->waitForWrites(before + 1));
    EXPECT_EQ(viewer->session.stream->writes()[before][0], 3); // ServerCutText, no update

    const FrameBuffer changed = withPixel(patternFrame(40, 30), 1, 1, {7, 7, 7});
    source->show(changed);
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
    EXPECT_EQ(viewer->model->differenceFrom(changed), "");
    EXPECT_TRUE(viewer->session.waits->delays().empty()) << "a wait was timed";
    // The clipboard stays watched for as long as the session serves.
    EXPECT_EQ(clipboard->changes()->watcherCount(), 1u);
    viewer->finish();
    EXPECT_EQ(clipboard->changes()->watcherCount(), 0u);
}

// Something else moves the pointer just after a viewer that draws the
// pointer itself moved it: the pending request is answered with the pointer
// drawn in once the viewer's own move is a second old, though nothing else
// changes by then.
TEST(AnsweringConcurrency, APointerThatSomethingElseMovedIsDrawnOnceTheViewersOwnMoveHasSettled) {
    auto source = countingSource(true);
    source->setCursorShape(CursorShape::make(1, 1, 0, 0, {255, 255, 255, 255}));
    source->movePointer(PointerPlace{5, 5});
    auto viewer = watchWithClipboard(source, TestSupport::MemoryClipboard::counting());
    viewer->send(Messages::setEncodings({Encoding::cursor}));
    viewer->send({5, 0, 0, 5, 0, 5}); // PointerEvent at (5, 5)
    ASSERT_TRUE(eventually([&] { return viewer->session.sink->events().size() == 1; }));
    viewer->send(Messages::request(true));
    viewer->update();
    EXPECT_EQ(viewer->model->differenceFrom(patternFrame(40, 30)), "") << "the pointer is where it put it";

    viewer->session.clock.advance(0.25);
    source->movePointer(PointerPlace{20, 10});
    viewer->mark();
    viewer->send(Messages::request(true));
    ASSERT_TRUE(viewer->awaitQueued());
    EXPECT_EQ(viewer->session.waits->delays().back(), 0.75);
    viewer->session.waits->advance(0.75);
    viewer->update();
    EXPECT_EQ(viewer->model->differenceFrom(withPixel(patternFrame(40, 30), 20, 10, {255, 255, 255})), "");
}

TEST(AnsweringConcurrency, EveryCopyReachesTheViewerWhileThePictureKeepsChanging) {
    auto source = countingSource(true);
    auto clipboard = TestSupport::MemoryClipboard::counting();
    auto viewer = watchWithClipboard(source, clipboard);

    // Each round the picture changes and the viewer's request is answered at
    // once; the copy comes after that update, before the viewer asks again,
    // as a viewer that is busy drawing (or hidden, and asks no more) sees it.
    FrameBuffer frame = patternFrame(40, 30);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        frame = withPixel(frame, round, round, {200, static_cast<std::uint8_t>(round), 77});
        source->show(frame);
        viewer->send(Messages::request(true));
        ASSERT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));

        const std::size_t before = viewer->session.stream->writes().size();
        const std::string text = "copied on the computer " + std::to_string(round);
        clipboard->copy(text);
        source->show(samePictureAnew(frame));
        ASSERT_TRUE(viewer->session.stream->waitForWrites(before + 1)) << "the copy was not sent";
        const Bytes message = viewer->session.stream->writes()[before];
        ASSERT_GE(message.size(), 8u);
        EXPECT_EQ(message[0], 3); // ServerCutText
        EXPECT_EQ(std::string(message.begin() + 8, message.end()), text);
    }
}

TEST(AnsweringConcurrency, LooksThatFindNothingAreSpacedByAThirtiethOfASecond) {
    auto source = countingSource(true);
    auto viewer = watch(source);
    pendingRequest(*viewer);
    const std::size_t writes = viewer->session.stream->writes().size();

    // The counter moves, the picture does not: one look, then an idle wait.
    viewer->mark();
    source->show(samePictureAnew(patternFrame(40, 30)));
    EXPECT_TRUE(viewer->awaitQueued());
    EXPECT_EQ(viewer->session.waits->delays().back(), idleLook);

    // It moves again at once: the next look waits out the rest of 1/30 s,
    // with no clipboard check after that wait.
    viewer->mark();
    source->show(samePictureAnew(patternFrame(40, 30)));
    EXPECT_TRUE(viewer->awaitQueued());
    EXPECT_DOUBLE_EQ(viewer->session.waits->delays().back(), fruitlessLook);
    // Copied only now: the idle wait that the change cut short has ended
    // with its own clipboard check.
    viewer->session.clipboard->copy("later");

    viewer->mark();
    viewer->session.waits->advance(fruitlessLook);
    EXPECT_TRUE(viewer->awaitQueued());
    EXPECT_EQ(viewer->session.waits->delays().back(), idleLook);
    EXPECT_EQ(viewer->session.stream->writes().size(), writes);

    // The idle wait after the look ends with the clipboard check.
    viewer->session.waits->advance(idleLook);
    ASSERT_TRUE(viewer->session.stream->waitForWrites(writes + 1));
    EXPECT_EQ(viewer->session.stream->writes()[writes][0], 3);
    EXPECT_EQ(source->calls().latestFrame, 2);
}

// A capture that reads a change for one update may report it once more
// afterwards, when the frame it hands out is the one already sent: that look
// compares nothing, and the change that comes next goes at once.
TEST(AnsweringConcurrency, ALookThatFindsTheFrameAlreadySentHoldsBackNoChange) {
    auto source = countingSource(true);
    auto viewer = watch(source);
    pendingRequest(*viewer);
    const std::size_t writes = viewer->session.stream->writes().size();

    viewer->mark();
    source->show(source->snapshot());
    EXPECT_TRUE(viewer->awaitQueued());
    EXPECT_EQ(viewer->session.waits->delays().back(), idleLook);
    EXPECT_EQ(viewer->session.stream->writes().size(), writes);

    // No time passes on the session's clock: the update comes all the same.
    const FrameBuffer changed = withPixel(patternFrame(40, 30), 7, 8, {1, 2, 3});
    source->show(changed);
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
    EXPECT_EQ(viewer->model->differenceFrom(changed), "");
}

TEST(AnsweringConcurrency, WithoutACounterThePictureIsLookedAtEveryThirtiethOfASecond) {
    auto source = countingSource(false);
    auto viewer = watch(source);
    pendingRequest(*viewer);
    EXPECT_DOUBLE_EQ(viewer->session.waits->delays().back(), 1.0 / 30);
    // The request's own attempt, then the first look of the wait, which
    // nothing holds back.
    EXPECT_EQ(source->calls().latestFrame, 2);

    for (int look = 3; look <= 5; ++look) {
        viewer->mark();
        viewer->session.waits->advance(1.0 / 30);
        EXPECT_TRUE(viewer->awaitQueued());
        EXPECT_EQ(source->calls().latestFrame, look);
    }

    const FrameBuffer changed = withPixel(patternFrame(40, 30), 39, 29, {0, 0, 0});
    source->show(changed);
    viewer->session.waits->advance(1.0 / 30);
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
    EXPECT_EQ(viewer->model->differenceFrom(changed), "");
}

TEST(AnsweringConcurrency, TheViewerLeavingWhileARequestWaitsEndsTheSessionWithoutAWrite) {
    auto source = countingSource(true);
    auto viewer = watch(source);
    pendingRequest(*viewer);
    const std::size_t writes = viewer->session.stream->writes().size();
    EXPECT_EQ(source->frameGeneration()->watcherCount(), 1u);

    EXPECT_EQ(viewer->finish(), RFBError::connectionClosed());
    EXPECT_EQ(viewer->session.stream->writes().size(), writes);
    EXPECT_EQ(source->frameGeneration()->watcherCount(), 0u);
}

TEST(AnsweringConcurrency, AFailedWriteOfTheEmptyUpdateEndsTheSessionAndItsWatch) {
    auto source = countingSource(true);
    auto viewer = watch(source);
    pendingRequest(*viewer);
    const std::size_t writes = viewer->session.stream->writes().size();

    viewer->session.stream->breakWrites();
    viewer->send(Messages::setEncodings({Encoding::hextile}));
    EXPECT_TRUE(eventually([&] { return viewer->ended(); }));
    EXPECT_EQ(viewer->finish(), RFBError::connectionClosed());
    EXPECT_EQ(viewer->session.stream->writes().size(), writes);
    EXPECT_EQ(source->frameGeneration()->watcherCount(), 0u);
}

// A picture that changes while the session takes it: the counter moves
// during `wholeFrame()`.
class ChangingWhileTaken final : public FramebufferSource {
  public:
    int width() const override { return 40; }
    int height() const override { return 30; }
    std::string name() const override { return "Test Desktop"; }
    FrameBuffer snapshot() override { return patternFrame(40, 30); }
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return generation_; }
    FrameBuffer latestFrame() override {
        ++looks;
        return patternFrame(40, 30);
    }
    FrameBuffer wholeFrame() override {
        generation_->advance();
        return patternFrame(40, 30);
    }

    std::atomic<int> looks = 0;

  private:
    const std::shared_ptr<FrameGeneration> generation_ = std::make_shared<FrameGeneration>();
};

TEST(AnsweringConcurrency, AChangeWhileAnUpdateIsComposedIsOwedToTheNextRequest) {
    auto source = std::make_shared<ChangingWhileTaken>();
    Viewer viewer(Viewer::Serving::inTurn, [source](SessionScripts::Session&) { return source; });
    viewer.send(Messages::request(false));
    viewer.update();

    // The counter was read before the frame, so it is ahead: the next
    // request looks at once (and finds the pixels unchanged).
    viewer.mark();
    viewer.send(Messages::request(true));
    EXPECT_TRUE(viewer.awaitQueued());
    EXPECT_EQ(source->looks, 1);
    viewer.session.waits->advance(turnWait);
    EXPECT_EQ(viewer.update(), std::vector<RectHeader>{});
}

TEST(AnsweringConcurrency, InTurnAStillPictureIsAnsweredEmptyAfter33Milliseconds) {
    auto source = countingSource(true);
    auto viewer = watch(source, Viewer::Serving::inTurn);
    pendingRequest(*viewer);
    EXPECT_EQ(viewer->session.waits->delays().back(), turnWait);
    EXPECT_EQ(source->frameGeneration()->watcherCount(), 1u);

    // A counter that moves without a visible change costs a look, and the
    // wait goes on to its deadline.
    viewer->mark();
    source->show(samePictureAnew(patternFrame(40, 30)));
    EXPECT_TRUE(viewer->awaitQueued());
    EXPECT_EQ(viewer->unconsumedWrites(), 0u);

    const std::size_t at = viewer->session.stream->writes().size();
    viewer->session.waits->advance(turnWait);
    EXPECT_EQ(viewer->update(), std::vector<RectHeader>{});
    EXPECT_EQ(viewer->session.stream->writes()[at], (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(source->frameGeneration()->watcherCount(), 0u);
}

TEST(AnsweringConcurrency, InTurnAChangeWithinTheWaitIsAnsweredAtOnce) {
    auto source = countingSource(true);
    auto viewer = watch(source, Viewer::Serving::inTurn);
    pendingRequest(*viewer);

    const FrameBuffer changed = withPixel(patternFrame(40, 30), 0, 29, {0, 0, 0});
    source->show(changed);
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
    EXPECT_EQ(viewer->model->differenceFrom(changed), "");
    // Removed once the update has been written.
    EXPECT_TRUE(eventually([&] { return source->frameGeneration()->watcherCount() == 0; }));
}

TEST(AnsweringConcurrency, InTurnWithoutACounterOneLookThenAPauseThenTheEmptyUpdate) {
    auto source = countingSource(false);
    auto viewer = watch(source, Viewer::Serving::inTurn);
    pendingRequest(*viewer);
    EXPECT_EQ(viewer->session.waits->delays().back(), turnWait);
    EXPECT_EQ(source->calls().latestFrame, 1);

    // A change during the pause waits for the next request.
    const FrameBuffer changed = withPixel(patternFrame(40, 30), 20, 20, {0, 0, 0});
    source->show(changed);
    viewer->session.waits->advance(turnWait);
    EXPECT_EQ(viewer->update(), std::vector<RectHeader>{});
    EXPECT_EQ(source->calls().latestFrame, 1);

    viewer->send(Messages::request(true));
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 40, 30, Encoding::raw}}));
    EXPECT_EQ(viewer->model->differenceFrom(changed), "");
}

} // namespace
