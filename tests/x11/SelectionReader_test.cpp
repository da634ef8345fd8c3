// Google Test first: Xlib's macros come after it.
#include <gtest/gtest.h>

#include "Eventually.h"
#include "IncrementalOwner.h"
#include "PendingEvents.h"
#include "XvfbDisplay.h"

#include "x11/SelectionAtoms.h"
#include "x11/SelectionReader.h"
#include "x11/X11Connection.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace quenmire::x11;
using LinuxTests::IncrementalOwner;
using LinuxTests::XvfbDisplay;
using Outcome = SelectionReader::Outcome;

constexpr std::size_t limit = 64 * 1024;
constexpr std::size_t piece = 16 * 1024;

// A reader with a limit of 64 KiB on a fake clock, on a connection of the
// test's own that the test's thread drives, and owners of the test's own,
// each on a thread of its own.
class SelectionReaderTest : public ::testing::Test {
  protected:
    XvfbDisplay xvfb;
    std::shared_ptr<X11Connection> connection = X11Connection::open(xvfb.name(), xvfb.authority());
    std::shared_ptr<double> now = std::make_shared<double>(100.0);
    std::optional<SelectionReader> reader;

    SelectionReaderTest() {
        connection->use([&](Display* display) {
            reader.emplace(
                display, SelectionAtoms::intern(display), [now = now] { return *now; }, limit);
        });
    }
    ~SelectionReaderTest() override {
        connection->use([&](Display*) { reader->close(); });
    }

    // An owner of a text of 1 MiB in pieces of 16 KiB, which says as much
    // as `announced` of its size.
    IncrementalOwner oldOwner(std::size_t announced = 0) {
        return IncrementalOwner(xvfb, {.size = 1 << 20, .pieceBytes = piece, .announced = announced});
    }

    void begin() {
        connection->use([&](Display* display) {
            reader->begin(CurrentTime);
            XFlush(display);
        });
    }

    // Hands the reader its events until `done` holds, for ten seconds at
    // most; the outcome of a read that ended meanwhile.
    std::optional<Outcome> pumpUntil(const std::function<bool(const std::optional<Outcome>&)>& done) {
        std::optional<Outcome> outcome;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done(outcome) && std::chrono::steady_clock::now() < giveUp) {
            LinuxTests::handlePendingEvents(*connection, 10, [&](Display*, const XEvent& event) {
                if (auto ended = reader->handle(event)) outcome = std::move(ended);
            });
            connection->use([&](Display* display) {
                if (auto ended = reader->expire()) outcome = std::move(ended);
                XFlush(display);
            });
        }
        return outcome;
    }
    std::optional<Outcome> outcome() {
        return pumpUntil([](const std::optional<Outcome>& outcome) { return outcome.has_value(); });
    }
    bool pumpUntilRetired(std::size_t windows) {
        pumpUntil([&](const std::optional<Outcome>&) { return reader->retiredWindows() == windows; });
        return reader->retiredWindows() == windows;
    }

    // Another owner takes the selection with a short text, which the
    // reader's next read must bring.
    void newOwnerIsRead() {
        IncrementalOwner newOwner(xvfb, {.size = 8, .line = "new text"});
        newOwner.take();
        begin();
        EXPECT_EQ(outcome(), (Outcome{false, "new text"}));
    }
};

TEST_F(SelectionReaderTest, APieceLeftAtTheLimitFeedsNoLaterRead) {
    IncrementalOwner old = oldOwner();
    old.take();
    begin();
    EXPECT_EQ(outcome(), (Outcome{true, std::nullopt}));
    // Four pieces fill the limit; the fifth passes it and stays unread, so
    // the owner is asked for no other. (The owner counts a piece once the
    // server has it, which may be after the reader has seen it.)
    EXPECT_TRUE(TestSupport::eventually([&] { return old.written() == 5 * piece; }));
    EXPECT_EQ(reader->retiredWindows(), 0u) << "the owner waits: its window may go at once";

    newOwnerIsRead();
    EXPECT_EQ(old.written(), 5 * piece);
    EXPECT_EQ(old.errors(), 0);
}

TEST_F(SelectionReaderTest, AnOwnerThatFallsSilentWritesItsLatePieceWhereNoReadLooks) {
    IncrementalOwner old = oldOwner();
    old.holdPiecesFrom(2 * piece);
    old.take();
    begin();
    ASSERT_FALSE(pumpUntil([&](const std::optional<Outcome>&) { return old.heldPieces() == 1; }));
    *now += SelectionReader::stepSeconds;
    EXPECT_EQ(outcome(), (Outcome{true, std::nullopt}));
    EXPECT_EQ(reader->retiredWindows(), 1u) << "the owner may yet write: its window stays";

    newOwnerIsRead();
    old.release();
    EXPECT_TRUE(pumpUntilRetired(0)) << "its late piece came: the owner waits, and its window goes";
    EXPECT_TRUE(TestSupport::eventually([&] { return old.written() == 3 * piece; }));
    EXPECT_EQ(old.errors(), 0);
}

TEST_F(SelectionReaderTest, AnAnswerToAReadGivenUpGoesWhereNoReadLooks) {
    IncrementalOwner old = oldOwner();
    old.holdAnswers();
    old.take();
    begin();
    ASSERT_TRUE(TestSupport::eventually([&] { return old.heldAnswers() == 1; }));

    newOwnerIsRead();
    EXPECT_EQ(reader->retiredWindows(), 1u);
    old.release();
    EXPECT_TRUE(pumpUntilRetired(0));
    EXPECT_TRUE(TestSupport::eventually([&] { return old.answered() == 1; }));
    EXPECT_EQ(old.written(), 0u) << "its INCR answer asked for nothing";
    EXPECT_EQ(old.errors(), 0);
}

TEST_F(SelectionReaderTest, AnAnswerThatSaysTheTextIsTooLongIsGivenUpBeforeAnyPiece) {
    IncrementalOwner old = oldOwner(1 << 20);
    old.take();
    begin();
    EXPECT_EQ(outcome(), (Outcome{true, std::nullopt}));
    EXPECT_TRUE(TestSupport::eventually([&] { return old.answered() == 1; }));
    EXPECT_EQ(reader->retiredWindows(), 0u);

    newOwnerIsRead();
    EXPECT_EQ(old.written(), 0u);
    EXPECT_EQ(old.errors(), 0);
}

// An owner that never answers keeps no more than a few windows of reads
// given up; the oldest go first.
TEST_F(SelectionReaderTest, TheWindowsOfGivenUpReadsAreBounded) {
    IncrementalOwner silent = oldOwner();
    silent.holdAnswers();
    silent.take();
    const int reads = static_cast<int>(SelectionReader::maxRetired) + 3;
    for (int i = 0; i < reads; ++i)
        begin();
    *now += SelectionReader::stepSeconds;
    EXPECT_EQ(outcome(), (Outcome{true, std::nullopt}));
    EXPECT_EQ(reader->retiredWindows(), SelectionReader::maxRetired);
}

} // namespace
