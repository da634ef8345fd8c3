/*
 * Checks that sessions can share their work without changing what a viewer receives. The first
 * test runs each kind of viewer twice over the same frames, sharing and alone, and compares
 * everything the two sessions wrote. The others call the parts directly: SharedUpdateWork finds
 * the FramePairWork for a held and a next frame and takes the source's newest frame once per
 * count, and FramePairWork computes changes and encoded pixels once. The threaded tests start
 * their threads in an inner block, whose end joins them before any result is read.
 */
#include "EncoderCases.h"
#include "InMemoryViewer.h"

#include "TestPictures.h"

#include "rfb/FrameGeneration.h"
#include "rfb/SharedUpdateWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

using namespace quenmire::rfb;
using namespace InMemoryViewer;
using TestSupport::CountingFrameSource;
namespace Encoding = TestSupport::Encoding;
using TestSupport::withPixel;

// The work of a frame pair shared between sessions: one computes, the
// others take its result, and every viewer's picture and bytes are the ones
// its session would have made alone.

namespace {

// How one viewer watches: its pixel format, encodings, whether its session
// may send ZRLE, the step at which it joins and the steps at which it asks
// for nothing (so that it falls behind).
struct Kind {
    std::string name;
    PixelFormat format = PixelFormat::standard;
    std::vector<std::int32_t> encodings;
    // This only permits ZRLE; the viewer must list it in `encodings` as well for it to be used.
    bool zrle = false;
    // Both this and `skips` are indexes into the test's list of frames, counted from 0, so "the
    // third frame" is step 2.
    int joins = 0;
    std::vector<int> skips;
};

struct Watcher {
    Kind kind;
    std::unique_ptr<Viewer> viewer;
};

// A viewer of `source` of this kind, joined: with `work` it shares it, else
// its session works alone.
std::unique_ptr<Viewer> joined(const Kind& kind, const std::shared_ptr<CountingFrameSource>& source,
                               const std::shared_ptr<SharedUpdateWork>& work) {
    // The callback owns its shares of the source and the work, so it does not depend on the
    // caller's pointers staying alive.
    auto viewer = std::make_unique<Viewer>(
        Viewer::Serving::alongside, [source, work, zrle = kind.zrle](SessionScripts::Session& session) {
            session.setup.updateWork = work;
            session.setup.sendsZRLE = zrle;
            return source;
        });
    // The request is a full one, so a viewer that joins late also starts from a complete picture.
    // The reply is not read here: the caller owes one update() for it.
    viewer->send(SessionScripts::cat({Messages::setPixelFormat(kind.format),
                                      Messages::setEncodings(kind.encodings), Messages::request(false)}));
    viewer->model->setFormat(kind.format);
    return viewer;
}

bool skipsAt(const Kind& kind, int step) {
    return std::find(kind.skips.begin(), kind.skips.end(), step) != kind.skips.end();
}

TEST(SharedUpdateWorkConcurrency, EveryViewerSeesEachFrameExactlyAsItsSessionAloneWouldSendIt) {
    using namespace TestSupport::TestPictures;
    const FrameBuffer page = textLike(320, 200, 5);
    const FrameBuffer scrolledUp = scrolled(page, -12, 16, 184, 6);
    // Row 190 lies below the scrolled rows 16 to 183, so this step combines a scroll with a
    // separate pixel change outside it.
    const FrameBuffer scrolledAgain = withPixel(scrolled(scrolledUp, -8, 16, 184, 7), 300, 190, {9, 9, 9});
    const FrameBuffer changed = withPixel(withPixel(scrolledAgain, 3, 3, {1, 2, 3}), 200, 100, {4, 5, 6});
    const FrameBuffer other = coloursPerTile(320, 200, 16, 4, 3);
    // The last step shows the frame of step 3 again, but now after `other`. That is a different
    // pair, and the work done for the earlier one must not be taken for it.
    const std::vector<FrameBuffer> frames{page, scrolledUp, scrolledAgain, changed, other, changed};

    const std::vector<std::int32_t> hextileCopy{Encoding::copyRect, Encoding::hextile};
    const std::vector<std::int32_t> zrle{Encoding::copyRect, Encoding::zrle, Encoding::hextile};
    const PixelFormat standard = PixelFormat::standard;
    // The first two kinds are identical, so there are always two sessions that can use the same
    // result; the others differ in format, encodings or the frame they hold. The viewer that skips
    // steps 1 and 2, for example, goes from frame 0 straight to frame 3, while its neighbours go
    // from frame 2 to frame 3.
    const std::vector<Kind> kinds{
        {"Hextile with CopyRect", standard, hextileCopy, false, 0, {}},
        {"Hextile with CopyRect, again", standard, hextileCopy, false, 0, {}},
        {"Hextile", standard, {Encoding::hextile}, false, 0, {}},
        {"Raw with CopyRect", standard, {Encoding::copyRect, Encoding::raw}, false, 0, {}},
        {"Hextile in 16 bits", TestFormats::rgb565BE, hextileCopy, false, 0, {}},
        {"ZRLE", standard, zrle, true, 0, {}},
        {"Hextile, joining at the third frame", standard, hextileCopy, false, 2, {}},
        {"Raw, joining at the fourth frame", standard, {Encoding::raw}, false, 3, {}},
        {"Hextile, behind by two frames", standard, hextileCopy, false, 0, {1, 2}},
        {"Hextile, asking late", standard, hextileCopy, false, 0, {3}},
    };

    auto source = std::make_shared<CountingFrameSource>(frames[0]);
    auto work = std::make_shared<SharedUpdateWork>();
    // Each kind twice: sharing the work, and alone, over the same frames.
    std::vector<Watcher> sharing;
    std::vector<Watcher> alone;
    // Never moved once made: `asked` points into them.
    sharing.reserve(kinds.size());
    // Each kind joins once, so room for kinds.size() entries means that push_back never
    // reallocates.
    alone.reserve(kinds.size());
    for (std::size_t step = 0; step < frames.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "frame " << step);
        source->show(frames[step]);
        std::vector<Watcher*> asked;
        for (const Kind& kind : kinds) {
            if (kind.joins != static_cast<int>(step)) continue;
            sharing.push_back({kind, joined(kind, source, work)});
            alone.push_back({kind, joined(kind, source, nullptr)});
            asked.push_back(&sharing.back());
            asked.push_back(&alone.back());
        }
        // Every viewer asks before any answer is read, so that the sessions
        // answer at once.
        for (auto* watchers : {&sharing, &alone}) {
            for (Watcher& watcher : *watchers) {
                // A viewer that joined in this step has already sent its full request. A second
                // request would leave an answer that nobody reads in this step.
                if (watcher.kind.joins >= static_cast<int>(step) ||
                    skipsAt(watcher.kind, static_cast<int>(step)))
                    continue;
                watcher.viewer->send(Messages::request(true));
                asked.push_back(&watcher);
            }
        }
        // Every viewer that asked has exactly one update to read. Those that skipped this step
        // keep their older picture and are not compared.
        for (Watcher* watcher : asked) {
            SCOPED_TRACE(watcher->kind.name);
            watcher->viewer->update();
            EXPECT_EQ(watcher->viewer->model->differenceFrom(frames[step]), "");
        }
    }
    for (std::size_t i = 0; i < sharing.size(); ++i) {
        SCOPED_TRACE(sharing[i].kind.name);
        // Both sessions are finished before their writes are read. Index i names the same kind in
        // both lists, since each kind was added to them together.
        sharing[i].viewer->finish();
        alone[i].viewer->finish();
        // This compares the bytes and their division into writes, so a shared result must match
        // what the session would have encoded itself, ZRLE's running stream included.
        EXPECT_EQ(sharing[i].viewer->session.stream->writes(), alone[i].viewer->session.stream->writes());
    }
}

// What several threads ask of one pair's work at once.
struct Askers {
    FramePairWork work;
    std::atomic<int> computed = 0;
    // There is one slot for each thread. No two threads touch the same element, so the vector
    // needs no lock and only the counter is atomic.
    std::vector<ChangedAreas> answers = std::vector<ChangedAreas>(8);
};

TEST(SharedUpdateWorkConcurrency, OneThreadComputesAndTheOthersTakeItsResult) {
    auto askers = std::make_shared<Askers>();
    const ChangedAreas found{CopyMove{{0, 10, 50, 40}, 0, 20}, {{0, 0, 64, 64}}};
    {
        // Leaving this block destroys the threads, and a jthread joins when destroyed. The checks
        // below therefore see all eight answers.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < askers->answers.size(); ++i) {
            threads.emplace_back([askers, i, found] {
                askers->answers[i] = askers->work.changes([&] {
                    ++askers->computed;
                    return found;
                });
            });
        }
    }
    EXPECT_EQ(askers->computed, 1);
    for (const ChangedAreas& answer : askers->answers)
        EXPECT_EQ(answer, found);
}

TEST(SharedUpdateWorkConcurrency, AComputationThatFailsLeavesTheResultToTheNextAsker) {
    FramePairWork work;
    // The exception reaches the caller and nothing is stored, so the next asker's function runs
    // and its result is kept. The last call passes a function that throws if it is run at all,
    // which shows that the stored result was used.
    EXPECT_THROW(work.changes([]() -> ChangedAreas { throw std::runtime_error("no memory"); }),
                 std::runtime_error);
    const ChangedAreas found{std::nullopt, {{0, 0, 8, 8}}};
    EXPECT_EQ(work.changes([&] { return found; }), found);
    EXPECT_EQ(work.changes([]() -> ChangedAreas { throw std::logic_error("asked again"); }), found);
}

TEST(SharedUpdateWorkConcurrency, EncodedPixelsAreSharedPerFormatEncodingAndRectangles) {
    FramePairWork work;
    int encoded = 0;
    // Each run writes its own number, so the bytes tell which run produced them: the first result
    // is {1}, and a wrongly shared one would equal it.
    const auto encode = [&](FramePairWork::Bytes& out) {
        out.push_back(static_cast<std::uint8_t>(++encoded));
    };
    const std::vector<Rect> rects{{0, 0, 16, 16}};
    const auto first = work.pixels(PixelFormat::standard, Encoding::hextile, rects, encode);
    EXPECT_EQ(work.pixels(PixelFormat::standard, Encoding::hextile, rects, encode), first);
    // From here each call changes one part of the key: the format, then the encoding, then the
    // rectangles. The five calls in this test thus lead to four encodings.
    EXPECT_NE(*work.pixels(TestFormats::rgb565BE, Encoding::hextile, rects, encode), *first);
    EXPECT_NE(*work.pixels(PixelFormat::standard, Encoding::raw, rects, encode), *first);
    EXPECT_NE(*work.pixels(PixelFormat::standard, Encoding::hextile, {{0, 0, 8, 8}}, encode), *first);
    EXPECT_EQ(encoded, 4);
}

TEST(SharedUpdateWorkConcurrency, PairsAreFoundByTheFramesStorageAndHoldNoFrame) {
    SharedUpdateWork shared;
    // The frames sit in optionals so that the test can let go of one midway and see whether
    // anything else still owns its storage.
    auto held = std::make_optional(TestSupport::patternFrame(64, 32, 1));
    auto next = std::make_optional(TestSupport::patternFrame(64, 32, 2));
    const FrameBuffer sameBytes = TestSupport::patternFrame(64, 32, 2);
    // It has the storage of `next` but is 32 × 64 where the held frame is 64 × 32. Sharing storage
    // is not enough: frames of different sizes get no common work.
    const FrameBuffer otherSize(32, 64, next->storage());

    auto work = shared.pair(&*held, *next, 64, true);
    ASSERT_TRUE(work);
    EXPECT_EQ(shared.pair(&*held, *next, 64, true), work);
    const FrameBuffer copyOfNext = *next;
    // A copy of a frame shares its storage, so it leads to the same work, whereas the equal bytes
    // in `sameBytes` do not.
    EXPECT_EQ(shared.pair(&*held, copyOfNext, 64, true), work);

    struct Case {
        std::string name;
        std::shared_ptr<FramePairWork> found;
    };
    // The array keeps every work found alive during the comparisons, so a differing pointer means
    // a separate object and not a reused address.
    const Case others[] = {
        {"equal bytes in other storage", shared.pair(&*held, sameBytes, 64, true)},
        {"without CopyRect", shared.pair(&*held, *next, 64, false)},
        {"other tiles", shared.pair(&*held, *next, 32, true)},
        {"a whole picture", shared.pair(nullptr, *next, 64, true)},
        {"held and next swapped", shared.pair(&*next, *held, 64, true)},
    };
    for (const Case& other : others) {
        EXPECT_TRUE(other.found) << other.name;
        EXPECT_NE(other.found, work) << other.name;
    }
    EXPECT_FALSE(shared.pair(&*held, otherSize, 64, true));
    EXPECT_FALSE(shared.pair(&*held, FrameBuffer(), 64, true));

    // The work keeps neither frame; once no session holds it, it is gone.
    std::weak_ptr<const FrameBuffer::Bytes> heldBytes = held->storage();
    // The work and those in `others` are still held at this point, so the storage can expire only
    // if none of them owns the frame.
    held.reset();
    EXPECT_TRUE(heldBytes.expired());
    std::weak_ptr<FramePairWork> weakWork = work;
    work.reset();
    // The work goes with its last user, which shows that `shared` itself does not keep it alive.
    EXPECT_TRUE(weakWork.expired());
    const FrameBuffer later = TestSupport::patternFrame(64, 32, 3);
    EXPECT_NE(shared.pair(&later, *next, 64, true), nullptr);
}

// What several threads ask of the source's newest frame at once.
struct Takers {
    // The source is only passed along as the one being asked about. The frame itself comes from
    // the function in latest(), so the test can count how often it is taken.
    std::shared_ptr<FramebufferSource> source = std::make_shared<CountingFrameSource>(FrameBuffer());
    std::shared_ptr<FrameGeneration> changes = std::make_shared<FrameGeneration>();
    SharedUpdateWork work;
    std::atomic<int> takes = 0;
    const FrameBuffer shown = TestSupport::patternFrame(32, 16, 4);
    std::vector<FrameBuffer> taken = std::vector<FrameBuffer>(8);

    FrameBuffer latest(std::uint64_t generation) {
        return work.latestFrame(source, changes, generation, [this] {
            ++takes;
            return shown;
        });
    }
};

TEST(SharedUpdateWorkConcurrency, SessionsAtOneCountTakeTheSourcesFrameOnce) {
    auto takers = std::make_shared<Takers>();
    {
        std::vector<std::jthread> threads;
        // All threads ask at count 1, and each stores its frame in its own slot.
        for (std::size_t i = 0; i < takers->taken.size(); ++i)
            threads.emplace_back([takers, i] { takers->taken[i] = takers->latest(1); });
    }
    EXPECT_EQ(takers->takes, 1);
    for (const FrameBuffer& frame : takers->taken)
        EXPECT_TRUE(frame.sharesStorage(takers->shown));

    // A later count takes anew; so does another source at the same count.
    EXPECT_TRUE(takers->latest(2).sharesStorage(takers->shown));
    EXPECT_EQ(takers->takes, 2);
    auto otherSource = std::make_shared<CountingFrameSource>(FrameBuffer());
    bool otherTook = false;
    takers->work.latestFrame(otherSource, takers->changes, 2, [&] {
        otherTook = true;
        return takers->shown;
    });
    EXPECT_TRUE(otherTook);
    // Asking the first source again at count 2 finds its frame still known, so the other source's
    // take did not displace it. The frame can still be found because `shown` keeps its storage
    // alive.
    EXPECT_TRUE(takers->latest(2).sharesStorage(takers->shown));
    EXPECT_EQ(takers->takes, 2);
}

TEST(SharedUpdateWorkConcurrency, AFrameNobodyHoldsOrThatFailedIsTakenAgain) {
    SharedUpdateWork work;
    auto source = std::make_shared<CountingFrameSource>(FrameBuffer());
    auto changes = std::make_shared<FrameGeneration>();
    int takes = 0;
    // Each call makes a frame with storage of its own, so sharesStorage() tells a remembered frame
    // from one taken anew.
    const auto fresh = [&] {
        ++takes;
        return TestSupport::patternFrame(8, 8, static_cast<std::uint8_t>(takes));
    };
    std::optional<FrameBuffer> held = work.latestFrame(source, changes, 5, fresh);
    EXPECT_TRUE(work.latestFrame(source, changes, 5, fresh).sharesStorage(*held));
    EXPECT_EQ(takes, 1);
    // With `held` gone nobody owns the frame, so the same count 5 has to take it again and `takes`
    // goes from 1 to 2.
    held.reset();
    work.latestFrame(source, changes, 5, fresh);
    EXPECT_EQ(takes, 2);

    EXPECT_THROW(
        work.latestFrame(source, changes, 6, []() -> FrameBuffer { throw std::runtime_error("lost"); }),
        std::runtime_error);
    // The failed take stored nothing for count 6, so this call runs `fresh`, its third run. The
    // result is kept in `after`, because the next call could not find a frame that nobody holds.
    const FrameBuffer after = work.latestFrame(source, changes, 6, fresh);
    EXPECT_EQ(takes, 3);
    EXPECT_TRUE(work.latestFrame(source, changes, 6, fresh).sharesStorage(after));
}

} // namespace
