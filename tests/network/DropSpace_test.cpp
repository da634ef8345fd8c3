/*
 * Checks the bookkeeping that decides whether a file may start arriving, given the free space a
 * reader reports and the bytes that earlier claims still have to write. The volume readers return
 * fixed figures, so free space does not shrink as bytes are written and the sums stay exact. A
 * granted claim gets a number, which later calls use to report written bytes and to release it.
 */
#include "network/DropSpace.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace quenmire::network;

namespace {

constexpr std::uint64_t GiB = 1073741824;

DropSpace::Reader volume(std::uint64_t available, std::uint64_t total) {
    return [=] { return FreeSpace{.available = available, .total = total}; };
}

DropSpace::Claim room(std::int64_t claim, std::optional<std::string> unread = std::nullopt) {
    return DropSpace::Room{claim, std::move(unread)};
}

DropSpace::Claim refused(DropSpace::Verdict verdict, FreeSpace free, std::uint64_t stillToCome,
                         std::int64_t others) {
    return DropSpace::Refused{verdict, free, stillToCome, others};
}

// Gives -1 for a refusal, so a comparison with an expected claim number fails plainly instead of
// throwing.
std::int64_t roomClaim(const DropSpace::Claim& claim) {
    const auto* room = std::get_if<DropSpace::Room>(&claim);
    return room ? room->claim : -1;
}

} // namespace

TEST(DropSpace, KeepsFivePercentAtMostAGibibyteFree) {
    // A twentieth of the total, rounded down and capped: 100 GiB would give 5 GiB and is cut to 1
    // GiB, while 19 / 20 gives 0.
    EXPECT_EQ(DropSpace::reserve(100 * GiB), GiB);
    EXPECT_EQ(DropSpace::reserve(10 * GiB), 536870912u);
    EXPECT_EQ(DropSpace::reserve(19), 0u);
}

TEST(DropSpace, ClaimsRoomBesideTheFilesStillArriving) {
    DropSpace space;
    // 2 GiB free on 100 GiB: a 1 GiB file and the 1 GiB reserve fit exactly.
    EXPECT_EQ(space.claim(GiB, volume(2 * GiB, 100 * GiB)), room(1));
    space.wrote(static_cast<std::int64_t>(GiB) - 1, 1);

    // One byte of the first file is still to come.
    EXPECT_EQ(space.claim(GiB, volume(2 * GiB, 100 * GiB)),
              refused(DropSpace::Verdict::tooLittleWithOthers, {2 * GiB, 100 * GiB}, 1, 1));
    // One byte too large even with nothing else arriving, so the verdict does not blame the
    // others, though they are still reported.
    EXPECT_EQ(space.claim(GiB + 1, volume(2 * GiB, 100 * GiB)),
              refused(DropSpace::Verdict::tooLittle, {2 * GiB, 100 * GiB}, 1, 1));

    space.wrote(1, 1);
    // Refusals use no claim number.
    EXPECT_EQ(roomClaim(space.claim(GiB, volume(2 * GiB, 100 * GiB))), 2);
    space.release(1);
    space.release(2);
    EXPECT_EQ(roomClaim(space.claim(GiB, volume(2 * GiB, 100 * GiB))), 3);
}

TEST(DropSpace, RefusesASizeThatOverflows) {
    DropSpace space;
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    // In 64 bits, most plus the 1 GiB reserve would wrap round to GiB - 1 and seem to fit.
    EXPECT_EQ(space.claim(most, volume(most, most)),
              refused(DropSpace::Verdict::tooLittle, {most, most}, 0, 0));

    // Within the volume alone, but not beside a huge file still to come.
    EXPECT_EQ(roomClaim(space.claim(most - GiB, volume(most, most))), 1);
    auto beside = space.claim(GiB, volume(most, most));
    ASSERT_TRUE(std::holds_alternative<DropSpace::Refused>(beside));
    EXPECT_EQ(std::get<DropSpace::Refused>(beside).verdict, DropSpace::Verdict::tooLittleWithOthers);
}

TEST(DropSpace, TakesTheFileWhenFreeSpaceCannotBeChecked) {
    DropSpace space;
    EXPECT_EQ(space.claim(5, []() -> FreeSpace { throw FreeSpace::Unread("errno 5"); }), room(1, "errno 5"));
    EXPECT_EQ(space.claim(5, []() -> FreeSpace { throw std::runtime_error("no volume"); }),
              room(2, "no volume"));
    // A total of zero counts as unreadable rather than full, so the file is taken and the claim
    // carries the reason.
    EXPECT_EQ(space.claim(5, volume(0, 0)), room(3, "the volume reports no size"));
}

TEST(DropSpace, CountsWritesDownToNothing) {
    DropSpace space;
    ASSERT_EQ(roomClaim(space.claim(100, volume(1000, 1000))), 1);
    space.wrote(500, 1); // more than remains: 0 left
    // A negative count must not put bytes back on the claim.
    space.wrote(-7, 1);
    space.wrote(10, 99); // unknown: ignored
    space.release(99);
    // 950 and the reserve of 50 use up all 1000, so a single byte left on the first claim would
    // refuse this.
    auto next = space.claim(950, volume(1000, 1000));
    EXPECT_EQ(roomClaim(next), 2) << "nothing of the first file should still count";

    auto refused = space.claim(1, volume(1000, 1000));
    ASSERT_TRUE(std::holds_alternative<DropSpace::Refused>(refused));
    EXPECT_EQ(std::get<DropSpace::Refused>(refused).stillToCome, 950u);
    // The first claim has nothing left to write but counts as a file until it is released.
    EXPECT_EQ(std::get<DropSpace::Refused>(refused).others, 2);
}
