#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quenmire::support;

using quenmire::support::SerialQueue;

namespace {

// Blocks the queue's thread until released, so tests can line jobs up
// behind it without racing the thread.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread) {
    SerialQueue queue("test");
    std::vector<int> order;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            if (!queue.isCurrent()) onQueue = false;
        });
    }
    queue.sync([] {});
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DelayedJobsRunInDueOrderAndCanBeCancelled) {
    // Job 2 is asked for first and due 20 ms after that ask, job 1 second
    // and due at once: job 1 is due first only when the two asks came less
    // than 20 ms apart, which a loaded machine does not promise. A round
    // whose asks were further apart says nothing and is played again.
    for (int round = 0;; ++round) {
        ASSERT_LT(round, 100) << "the two asks never came within 20 ms of each other";
        SerialQueue queue("delays");
        Gate gate;
        // The queue's thread holds the gate before any delayed job is due, so
        // that none of them can run ahead of it on a slow machine.
        std::promise<void> holding;
        queue.async([&] {
            holding.set_value();
            gate.wait();
        });
        holding.get_future().wait();
        std::vector<int> order;
        std::promise<void> done;
        const auto firstAsk = std::chrono::steady_clock::now();
        queue.asyncAfter(0.02, [&] { order.push_back(2); });
        auto cancelled = queue.asyncAfter(0.01, [&] { order.push_back(99); });
        queue.asyncAfter(0.0, [&] { order.push_back(1); });
        const auto lastAsk = std::chrono::steady_clock::now();
        queue.asyncAfter(0.03, [&] { done.set_value(); });
        EXPECT_TRUE(queue.cancel(cancelled));
        EXPECT_FALSE(queue.cancel(cancelled));
        gate.release();
        done.get_future().wait();
        if (lastAsk - firstAsk >= std::chrono::milliseconds(20)) continue;
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        return;
    }
}

TEST(SerialQueue, DestroyedFromOutsideDropsPendingJobsAndWaitsForTheRunningOne) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    Gate gate;
    std::promise<void> started;
    {
        SerialQueue queue("drop");
        queue.async([&, ran] {
            started.set_value();
            gate.wait();
            ++*ran;
        });
        // The running job is let go only when the destructor drops the
        // job behind it, so the destructor has begun by then.
        struct ReleaseWhenDropped {
            Gate& gate;
            ~ReleaseWhenDropped() { gate.release(); }
        };
        auto opener = std::make_shared<ReleaseWhenDropped>(gate);
        queue.async([ran, opener] { *ran += 100; });
        opener.reset();
        queue.asyncAfter(0.001, [ran] { *ran += 1000; });
        started.get_future().wait();
    } // the destructor returns only after the running job has finished
    EXPECT_EQ(*ran, 1);
}

TEST(SerialQueue, CanBeDestroyedByItsOwnJob) {
    auto queue = std::make_shared<SerialQueue>("self");
    std::promise<void> done;
    auto holder = std::make_shared<std::shared_ptr<SerialQueue>>(queue);
    queue.reset();
    (*holder)->async([holder, &done] {
        holder->reset(); // last owner: the queue ends while this job runs
        done.set_value();
    });
    done.get_future().wait();
    SUCCEED();
}

TEST(SerialQueue, SyncFromItsOwnThreadIsRefused) {
    SerialQueue queue("sync");
    bool refused = false;
    queue.sync([&] {
        try {
            queue.sync([] {});
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    EXPECT_TRUE(refused);
}

TEST(SerialQueue, AJobThatThrowsIsReportedAndTheQueueGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> job;
        std::string line;
    };
    const Case cases[] = {
        {"a standard exception", [] { throw std::runtime_error("the display went away"); },
         "failing: a job failed: the display went away"},
        {"anything else", [] { throw 7; }, "failing: a job failed with an unknown error"},
    };
    for (const Case& c : cases) {
        auto lines = std::make_shared<std::vector<std::string>>();
        SerialQueue queue("failing", [lines](const std::string& line) { lines->push_back(line); });
        queue.async(c.job);
        queue.async(c.job);
        bool ranAfter = false;
        queue.sync([&] { ranAfter = true; });
        EXPECT_TRUE(ranAfter) << c.name;
        EXPECT_EQ(*lines, (std::vector<std::string>{c.line, c.line})) << c.name;
    }

    // Without a callback the failure goes unreported, and the queue still goes on.
    SerialQueue quiet("quiet");
    quiet.async([] { throw std::runtime_error("unheard"); });
    bool ranAfter = false;
    quiet.sync([&] { ranAfter = true; });
    EXPECT_TRUE(ranAfter);
}

TEST(SerialQueue, SyncHandsTheJobsFailureToItsCaller) {
    auto lines = std::make_shared<std::vector<std::string>>();
    SerialQueue queue("sync", [lines](const std::string& line) { lines->push_back(line); });
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("refused"); }), std::runtime_error);
    queue.sync([] {});
    EXPECT_TRUE(lines->empty());
}

TEST(SerialQueueConcurrency, ManyThreadsQueueAndCancelAtOnce) {
    SerialQueue queue("hammer");
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                queue.async([&] { ++ran; });
                auto id = queue.asyncAfter(10.0, [&] { ran += 1000000; });
                queue.cancel(id);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    queue.sync([] {});
    EXPECT_EQ(ran, 8 * 200);
}
