#include "rfb/FrameGeneration.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quenmire::rfb;

using quenmire::rfb::FrameGeneration;

TEST(FrameGeneration, CallsEachWatcherAtEveryChangeUntilRemoved) {
    FrameGeneration generation;
    int calls = 0;
    auto token = generation.addWatcher([&] { ++calls; });
    generation.advance();
    generation.advance();
    EXPECT_EQ(calls, 2);
    generation.removeWatcher(token);
    generation.removeWatcher(token);
    generation.removeWatcher(12345);
    generation.advance();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(generation.current(), 3u);
    EXPECT_EQ(generation.watcherCount(), 0u);
}

TEST(FrameGeneration, TokensCountUpFromOne) {
    FrameGeneration generation;
    EXPECT_EQ(generation.addWatcher({}), 1);
    EXPECT_EQ(generation.addWatcher({}), 2);
    generation.removeWatcher(1);
    EXPECT_EQ(generation.addWatcher({}), 3);
    generation.advance(); // empty watchers are skipped
    EXPECT_EQ(generation.current(), 1u);
}

TEST(FrameGeneration, WatchersRunWithoutTheLockAndFromACopy) {
    FrameGeneration generation;
    std::vector<std::string> calls;
    FrameGeneration::Token second = 0;
    // The first watcher reads the counter, removes the second and adds a
    // third; the second still runs in this round, because the watchers were
    // copied out before any was called: a removed watcher can run once more.
    generation.addWatcher([&] {
        calls.push_back("first saw " + std::to_string(generation.current()));
        generation.removeWatcher(second);
        if (generation.watcherCount() == 1) generation.addWatcher([&] { calls.push_back("third"); });
    });
    second = generation.addWatcher([&] { calls.push_back("second"); });

    generation.advance();
    EXPECT_EQ(calls, (std::vector<std::string>{"first saw 1", "second"}));
    calls.clear();
    generation.advance();
    EXPECT_EQ(calls, (std::vector<std::string>{"first saw 2", "third"}));
}
