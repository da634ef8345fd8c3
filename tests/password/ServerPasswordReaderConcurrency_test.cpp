/*
 * Runs one reader from several threads at once and checks the answers viewers get and the change
 * lines logged. The file is a callback over an atomic state, so a test swaps the password by
 * storing a number. Each test first calls readAnnounced(), which gives the reader an earlier state
 * to compare with. Two tests then hold a viewer at an exact point with a pair of promises, one
 * reporting that it got there and one letting it go; the last test lets the threads race.
 */
#include "password/ServerPasswordReader.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace quenmire::password;

namespace {

using quenmire::network::ViewerPassword;
using quenmire::password::ServerPasswordReader;
using ForServer = quenmire::password::ServerPasswordFile::ForServer;

const std::string file = "/home/u/.config/quenmire/password";

// What the file holds, as several threads read it: 0 none, 1 "first",
// 2 "second".
ForServer contents(int state) {
    if (state == 0) return std::optional<std::string>();
    return std::optional<std::string>(state == 1 ? "first" : "second");
}

// The log callback can run on different viewers' threads, so both methods take the lock; all()
// returns a copy, which later add() calls cannot disturb.
class Lines {
  public:
    void add(const std::string& line) {
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock_);
        return lines_;
    }

  private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST(ServerPasswordReaderConcurrency, NoViewerWaitsBehindAnotherOnesRecheck) {
    std::atomic<int> state{1};
    TestSupport::FakeClock clock;
    Lines lines;
    std::promise<void> sleeping;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    ServerPasswordReader reader([&] { return contents(state.load()); }, file,
                                [&](const std::string& line) { lines.add(line); }, 5.0,
                                [] { return std::nullopt; }, clock.function(),
                                [&](double seconds) {
                                    // Just the first sleep blocks. Later ones must skip this
                                    // branch, since setting the same promise twice throws.
                                    if (first.exchange(false)) {
                                        sleeping.set_value();
                                        released.wait();
                                    }
                                    clock.advance(seconds);
                                });
    reader.readAnnounced();

    // The first viewer finds the file gone and settles in to re-read it.
    state = 0;
    auto waiting = std::async(std::launch::async, [&] { return reader.forViewer(); });
    // By now the first viewer has read state 0 and is asleep. Storing state 2 sooner could let it
    // read the new password straight away, never sleep, and leave this wait hanging.
    sleeping.get_future().wait();

    // Meanwhile the new password is in place, and the next viewer is
    // answered at once.
    state = 2;
    auto next = std::async(std::launch::async, [&] { return reader.forViewer(); });
    bool answered = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before the assertion: a failed ASSERT returns at once, and the destructor of a
    // std::async future blocks until its thread ends.
    release.set_value();
    ASSERT_TRUE(answered) << "the second viewer waited behind the first one's re-reads";
    EXPECT_EQ(next.get().description(), "vncAuthentication");
    EXPECT_EQ(waiting.get().description(), "vncAuthentication");
    // One line for two viewers: whichever records the new password first announces it, and the
    // other finds it already known. The short absence is not logged.
    EXPECT_EQ(lines.all(), std::vector<std::string>{"the password in " + file +
                                                    " was changed: viewers from now on need the new one"});
}

TEST(ServerPasswordReaderConcurrency, AReadOvertakenByANewerOneChangesNothing) {
    std::atomic<int> state{1};
    Lines lines;
    std::promise<void> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads{0};
    ServerPasswordReader reader(
        [&] {
            // Taken before blocking, so the slow viewer still carries "first" back when the state
            // is already 2.
            ForServer result = contents(state.load());
            // The second read of the file (the first viewer's) is slow: it
            // found the old password and returns only after a newer read.
            if (++reads == 2) {
                reading.set_value();
                released.wait();
            }
            return result;
        },
        file, [&](const std::string& line) { lines.add(line); }, 5.0, [] { return std::nullopt; });
    reader.readAnnounced();

    auto slow = std::async(std::launch::async, [&] { return reader.forViewer(); });
    // Makes sure the slow viewer has taken read number 2; otherwise the call below could be that
    // read and block this very thread.
    reading.get_future().wait();
    state = 2;
    EXPECT_EQ(reader.forViewer().description(), "vncAuthentication");
    release.set_value();
    EXPECT_EQ(slow.get().description(), "vncAuthentication");
    EXPECT_EQ(reader.forViewer().description(), "vncAuthentication");

    // Only the real change is announced: the overtaken read of the old
    // password does not set the state back.
    EXPECT_EQ(lines.all(), std::vector<std::string>{"the password in " + file +
                                                    " was changed: viewers from now on need the new one"});
}

TEST(ServerPasswordReaderConcurrency, ViewersSeeTheOldOrTheNewPasswordWhileItChanges) {
    std::atomic<int> state{1};
    Lines lines;
    ServerPasswordReader reader([&] { return contents(state.load()); }, file,
                                [&](const std::string& line) { lines.add(line); }, 5.0);
    reader.readAnnounced();

    std::atomic<int> wrong{0};
    std::vector<std::thread> viewers;
    for (int v = 0; v < 6; ++v) {
        viewers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                ViewerPassword answer = reader.forViewer();
                // The state swings between 1 and 2, never 0, so an answer of another kind is
                // wrong.
                if (!std::holds_alternative<ViewerPassword::VNCAuthentication>(answer.value)) ++wrong;
            }
        });
    }
    for (int flip = 0; flip < 200; ++flip)
        state = 1 + flip % 2;
    for (auto& viewer : viewers)
        viewer.join();

    EXPECT_EQ(wrong.load(), 0);
    // How many changes get noticed depends on thread timing, so the text of the lines is checked
    // and not their number.
    for (const auto& line : lines.all()) {
        EXPECT_EQ(line, "the password in " + file + " was changed: viewers from now on need the new one");
    }
}

} // namespace
