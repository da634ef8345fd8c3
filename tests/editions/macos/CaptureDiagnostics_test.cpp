/*
 * Checks the readings that describe captured frames and the way a capture stopped. frameDigest
 * walks a frame's bytes at a given step and yields a hash with sample counts, from which
 * looksBlack() and shade() draw their verdict and text. CaptureStopSignal::between compares two
 * snapshots of the stats to tell what stopped the capture between them, and the name functions
 * turn codes into words.
 */
#include "editions/macos/CaptureDiagnostics.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace quenmire::macos;

namespace quenmire::macos {
namespace {

TEST(CaptureDiagnostics, EmptyFrameIsBlackWithNoSamples) {
    // With no bytes the hash stays at FNV-1a's 64-bit offset basis. The sample count is 0, so the
    // share and the mean must come out as 0 without a division by it.
    const FrameDigest digest = frameDigest({}, 617, false);
    EXPECT_EQ(digest, (FrameDigest{0xcbf29ce484222325ULL, 0, 0, 0}));
    EXPECT_TRUE(digest.looksBlack());
    EXPECT_EQ(digest.shade(), "black (0.00% of the samples not zero, mean 0.0)");
    EXPECT_EQ(fnv1a64({}, 1, false), (std::pair<uint64_t, int>(0xcbf29ce484222325ULL, 0)));
}

TEST(CaptureDiagnostics, HashesEveryVisitedByteButCountsAlphaOnlyWhenAsked) {
    // FNV-1a 64 of "a" is a well-known value.
    const std::vector<uint8_t> letter{'a'};
    EXPECT_EQ(frameDigest(letter, 1, false).digest, 0xaf63dc4c8601ec8cULL);

    // Four BGRA pixels: blue 1, green 2, red 3, alpha 255.
    const std::vector<uint8_t> pixels{1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255};
    struct Case {
        int every;
        bool countingAlpha;
        int sampled, nonZero;
        int64_t total;
    };
    // At step 1 the colour bytes add up to 4 * (1 + 2 + 3) = 24. At step 3 the counted bytes 0, 6,
    // 9 and 12 hold 1, 3, 2 and 1, which makes 4 samples and a total of 7.
    const Case cases[] = {
        {4, false, 4, 4, 4},    // blue bytes only
        {1, false, 12, 12, 24}, // alpha left out
        {1, true, 16, 16, 24 + 4 * 255},
        {0, false, 12, 12, 24}, // a step below 1 counts as 1
        {3, false, 4, 4, 7},    // 0, 3a, 6, 9, 12, 15a: alpha hashed, not counted
    };
    for (const Case& c : cases) {
        const FrameDigest digest = frameDigest(pixels, c.every, c.countingAlpha);
        EXPECT_EQ(digest.sampled, c.sampled) << c.every;
        EXPECT_EQ(digest.nonZero, c.nonZero) << c.every;
        EXPECT_EQ(digest.total, c.total) << c.every;
        // Both functions must give the same hash and count for the same step and alpha choice.
        EXPECT_EQ(fnv1a64(pixels, c.every, c.countingAlpha), std::make_pair(digest.digest, digest.nonZero));
    }
    // Alpha bytes go into the hash even when they are not counted.
    std::vector<uint8_t> otherAlpha = pixels;
    otherAlpha[3] = 0;
    EXPECT_NE(frameDigest(otherAlpha, 1, false).digest, frameDigest(pixels, 1, false).digest);
    EXPECT_EQ(frameDigest(otherAlpha, 1, false).total, frameDigest(pixels, 1, false).total);
}

TEST(CaptureDiagnostics, WordsTheShade) {
    struct Case {
        FrameDigest digest;
        bool black;
        const char* shade;
    };
    // A share below 1% or a mean below 1 is enough for black. The third row is black by its share,
    // 9 of 1000, despite a mean of 5. The fourth has exactly 1% but a mean of 0.999, so it is
    // black although the text rounds that to 1.0; a total of 1000 tips it over.
    const Case cases[] = {
        {{0, 1000, 5, 300}, true, "black (0.50% of the samples not zero, mean 0.3)"},
        {{0, 1000, 850, 120300}, false, "not black (85% of the samples not zero, mean 120.3)"},
        {{0, 1000, 9, 5000}, true, "black (0.90% of the samples not zero, mean 5.0)"},
        {{0, 1000, 10, 999}, true, "black (1.00% of the samples not zero, mean 1.0)"},
        {{0, 1000, 10, 1000}, false, "not black (1.00% of the samples not zero, mean 1.0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.digest.looksBlack(), c.black) << c.shade;
        EXPECT_EQ(c.digest.shade(), c.shade);
    }
}

TEST(CaptureDiagnostics, TellsHowACaptureStopped) {
    CaptureStats quiet;
    CaptureStats withCode;
    withCode.stopCode = -3817;
    CaptureStats stoppedTwice;
    // Index 5 is the status that scFrameStatusName calls "stopped". The counts are running totals,
    // so the rise between two snapshots is what matters.
    stoppedTwice.byStatus[5] = 2;
    CaptureStats codeAndStopped = stoppedTwice;
    codeAndStopped.stopCode = -3821;
    CaptureStats codeAndStoppedMore = codeAndStopped;
    codeAndStoppedMore.byStatus[5] = 3;

    using Signal = CaptureStopSignal;
    EXPECT_EQ(Signal::between(quiet, quiet), std::nullopt);
    EXPECT_EQ(Signal::between(quiet, withCode), (Signal{Signal::Delegate{-3817}}));
    // A new stop code wins over the count, which rose by 2 here as well.
    EXPECT_EQ(Signal::between(quiet, codeAndStopped), (Signal{Signal::Delegate{-3821}}));
    EXPECT_EQ(Signal::between(quiet, stoppedTwice), (Signal{Signal::StoppedStatus{2}}));
    // Both snapshots hold -3821, so the code is no news and the rise from 2 to 3 is reported
    // instead.
    EXPECT_EQ(Signal::between(codeAndStopped, codeAndStoppedMore), (Signal{Signal::StoppedStatus{1}}));
    EXPECT_EQ(Signal::between(codeAndStopped, codeAndStopped), std::nullopt);

    EXPECT_EQ(Signal{Signal::Delegate{-3817}}.description(), "stream(_:didStopWithError:) -3817 userStopped");
    EXPECT_EQ(Signal{Signal::StoppedStatus{2}}.description(),
              "SCFrameStatusStopped (+2), with no stream(_:didStopWithError:)");
}

TEST(CaptureDiagnostics, NamesStatusesAndErrors) {
    EXPECT_EQ(scFrameStatusName(0), "complete");
    EXPECT_EQ(scFrameStatusName(5), "stopped");
    // Values just outside 0 to 5, on either side, get the fallback text with their number in it.
    EXPECT_EQ(scFrameStatusName(6), "unknown (6)");
    EXPECT_EQ(scFrameStatusName(-1), "unknown (-1)");
}

TEST(CaptureDiagnostics, NamesStreamErrorsAndCallAnyOtherCodeUnknown) {
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    // -3801 and -3824 have names while -3800 and -3825 do not, which pins both ends of the range.
    const std::pair<int, std::string> cases[] = {
        {-3801, "userDeclined"},
        {-3817, "userStopped"},
        {-3824, "missingBackgroundMode"},
        {-3800, "unknown (-3800)"},
        {-3825, "unknown (-3825)"},
        {0, "unknown (0)"},
        // Where working the index out from the code would overflow.
        {most, "unknown (" + std::to_string(most) + ")"},
        {most - 3800, "unknown (" + std::to_string(most - 3800) + ")"},
        {least, "unknown (" + std::to_string(least) + ")"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(scStreamErrorName(code), name) << code;
}

} // namespace
} // namespace quenmire::macos
