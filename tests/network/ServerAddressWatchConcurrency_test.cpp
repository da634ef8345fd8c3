/*
 * Runs the address watch on real threads, where the order of events has to be enforced. One test
 * lets the watch use its default queue and reads the name of the thread that looks; the other
 * holds a look open to show that stop() does not return before it ends. The callbacks run on the
 * queue's thread and share their records with the test through shared pointers, guarded by a mutex
 * or an atomic.
 */
#include "network/ServerAddressWatch.h"

#include "support/SerialQueue.h"
#include "support/ThreadName.h"

#include "Eventually.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace quenmire::support;
using namespace quenmire::network;

namespace {

using Strings = std::vector<std::string>;

const std::vector<InterfaceAddress> wired = {
    {"eth0", InterfaceAddress::Kind::wired, {192, 168, 1, 20}, true, false, 24}};

const std::string reachableAtA =
    "reachable at 192.168.1.20 (eth0) -- a viewer that does not list this server can connect to that address";

} // namespace

TEST(ServerAddressWatchConcurrency, LooksOnAQueueOfItsOwn) {
    struct Seen {
        std::mutex lock;
        std::vector<std::string> lines;
        std::vector<std::string> threads;
    };
    auto seen = std::make_shared<Seen>();
    auto watch = ServerAddressWatch::make(
        ServerAddressWatch::standardInterval,
        [seen] {
            // Linux thread names have at most 15 characters and a final zero byte, so 16 bytes
            // hold any of them.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard guard(seen->lock);
            seen->threads.push_back(name);
            return wired;
        },
        [seen](const std::string& line) {
            std::lock_guard guard(seen->lock);
            seen->lines.push_back(line);
        });
    watch->start();
    EXPECT_TRUE(TestSupport::eventually([&] {
        std::lock_guard guard(seen->lock);
        return !seen->lines.empty();
    }));
    // stop() must come before the lock is taken: it waits for a look under way, and that look may
    // itself need the lock.
    watch->stop();
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->lines, Strings{reachableAtA});
    ASSERT_FALSE(seen->threads.empty());
    EXPECT_EQ(seen->threads.front(), quenmire::support::shortThreadName(ServerAddressWatch::queueLabel));
    EXPECT_EQ(std::string(ServerAddressWatch::queueLabel), "address");
}

TEST(ServerAddressWatchConcurrency, StopWaitsForALookUnderWay) {
    // The look is held inside `read` until stop() has cancelled the timer,
    // which stop() does before it waits.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool reading = false;
        bool cancelled = false;
        bool open = false;
        std::atomic<bool> logged = false;

        // The flag changes under the lock, so a waiter cannot miss it between testing it and going
        // to sleep.
        void set(bool Gate::*flag) {
            {
                std::lock_guard guard(lock);
                this->*flag = true;
            }
            changed.notify_all();
        }
        // Returns at once if the flag is already set. After 10 seconds it gives false, so a broken
        // order fails the test instead of hanging it.
        bool waitFor(bool Gate::*flag) {
            std::unique_lock guard(lock);
            return changed.wait_for(guard, std::chrono::seconds(10), [&] { return this->*flag; });
        }
    };
    struct CancelNoticingQueue final : quenmire::support::JobQueue {
        std::shared_ptr<quenmire::support::SerialQueue> inner =
            std::make_shared<quenmire::support::SerialQueue>(ServerAddressWatch::queueLabel);
        std::shared_ptr<Gate> gate;
        void async(Job job) override { inner->async(std::move(job)); }
        JobId asyncAfter(double seconds, Job job) override {
            return inner->asyncAfter(seconds, std::move(job));
        }
        // The real cancel comes first, so whoever sees the flag knows the timer has been dealt
        // with.
        bool cancel(JobId id) override {
            bool cancelled = inner->cancel(id);
            gate->set(&Gate::cancelled);
            return cancelled;
        }
    };
    auto gate = std::make_shared<Gate>();
    auto queue = std::make_shared<CancelNoticingQueue>();
    // Must be set before the watch can use the queue, because cancel() dereferences it.
    queue->gate = gate;
    auto watch = ServerAddressWatch::make(
        ServerAddressWatch::standardInterval,
        [gate] {
            gate->set(&Gate::reading);
            gate->waitFor(&Gate::open);
            return std::vector<InterfaceAddress>{};
        },
        [gate](const std::string&) { gate->logged = true; }, {}, queue);
    watch->start();
    ASSERT_TRUE(gate->waitFor(&Gate::reading));

    auto loggedWhenStopped = std::make_shared<std::atomic<bool>>(false);
    // stop() needs a thread of its own: it blocks until the look ends, and the look waits for the
    // test's thread to open the gate. The flag is read as soon as stop() returns, to catch a
    // return that came too early.
    std::thread stopper([watch, loggedWhenStopped, gate] {
        watch->stop();
        *loggedWhenStopped = gate->logged.load();
    });
    EXPECT_TRUE(gate->waitFor(&Gate::cancelled));
    // Opened only now, so that stop() has begun while the look is still held.
    gate->set(&Gate::open);
    stopper.join();
    EXPECT_TRUE(*loggedWhenStopped) << "stop() returned before the look had ended";
}
