/*
 * Checks how command-line arguments for the wake selftest become an options value, and which
 * arguments a plain server run turns down. Trouble is reported in two ways: notes leave the other
 * options usable, while a problem stands alone with the rest at their defaults. The tables compare
 * whole values, so a field that changes by accident fails a row too.
 */
#include "editions/macos/MacWakeSelftestOptions.h"

#include <gtest/gtest.h>

using namespace quenmire::macos;

namespace quenmire::macos {
namespace {

using Arguments = std::vector<std::string>;

// Starts from the defaults, so a row names just the fields its arguments should move. The callback
// must take its argument by reference, or its changes would be lost with the copy.
MacWakeSelftestOptions with(auto change) {
    MacWakeSelftestOptions options;
    change(options);
    return options;
}

TEST(MacWakeSelftestOptions, ReadsFlagsNotesAndProblems) {
    struct Case {
        Arguments arguments;
        MacWakeSelftestOptions expected;
    };
    const std::string addsToLive =
        "--pointer, --locked and --idle add to a --live run; without --live nothing is changed";
    const Case cases[] = {
        {{}, {}},
        {{"--wake-selftest", "--live", "--pointer"}, with([](auto& o) { o.live = o.pointer = true; })},
        {{"--wake-selftest", "--pointer"}, with([&](auto& o) {
             o.pointer = true;
             o.notes = {addsToLive};
         })},
        {{"--live", "--check", "--idle"}, with([](auto& o) {
             // live stays at its default although --live was given, because --check wins; the note
             // about --idle needing --live is left out too.
             o.idle = true;
             o.notes = {"--check and --live: --check wins, and nothing is changed"};
         })},
        {{"--remote-only"}, with([](auto& o) { o.local = false; })},
        {{"--local-only", "--local-only", "--live"}, with([](auto& o) {
             // Giving the same side twice counts as once; the conflict needs both --remote-only
             // and --local-only.
             o.remote = false;
             o.live = true;
         })},
        {{"--live", "--verbose"}, with([](auto& o) { o.problem = "unknown option --verbose"; })},
        {{"--remote-only", "--local-only", "--bogus"},
         with([](auto& o) { o.problem = "unknown option --bogus"; })},
        {{"--live", "--remote-only", "--local-only"},
         with([](auto& o) { o.problem = "--remote-only and --local-only together leave nothing to try"; })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacWakeSelftestOptions(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

TEST(MacWakeSelftestOptions, ServerRunTakesOnlyTestPictures) {
    struct Case {
        Arguments arguments;
        std::optional<std::string> problem;
    };
    // --wake-selftest counts wherever it stands: even after --live it makes --live acceptable.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--synthetic"}, std::nullopt},
        {{"--scroll", "--live"}, "--live is not an option without --wake-selftest; nothing was started"},
        {{"--live", "--wake-selftest"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacWakeSelftestOptions::serverArgumentProblem(c.arguments), c.problem);
    }
}

TEST(MacWakeSelftestOptions, UsageLines) {
    EXPECT_STREQ(MacWakeSelftestOptions::usage,
                 "vardrel --wake-selftest [--check] [--live [--pointer] [--locked] [--idle] [--remote-only | "
                 "--local-only]]");
    EXPECT_STREQ(MacWakeSelftestOptions::serverUsage, "vardrel [--synthetic | --scroll]");
}

} // namespace
} // namespace quenmire::macos
