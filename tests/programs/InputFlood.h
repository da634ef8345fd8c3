#pragma once

// Viewers that send keys and pointer moves as fast as a sharing program
// takes them, then leave: afterwards the program holds what it held before,
// and a later viewer's input arrives before anything the flood left behind.

// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TestWindow.h"

#include "Eventually.h"
#include "LibVNCViewer.h"
#include "ProcessGauge.h"

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace ProgramTests {

class InputFlood {
  public:
    static constexpr int viewers = 3;
    static constexpr double seconds = 2;

    // `window` has the keyboard focus; `program` serves viewers that know
    // `password`, and holds its idle load when the flood begins; `log` is
    // what it has written, for a failure's message.
    InputFlood(pid_t program, LinuxTests::TestWindow& window, std::string password,
               std::function<std::string()> log)
        : program_(program), window_(window), password_(std::move(password)), log_(std::move(log)) {}

    void expectItEndsWithItsViewers() {
        const std::optional<ProcessLoad> idle = settledLoad();
        ASSERT_TRUE(idle) << "the program settles before the flood";

        flood();

        std::optional<ProcessLoad> after;
        EXPECT_TRUE(TestSupport::eventually(
            [&] {
                after = ProcessLoad::of(program_);
                return after && after->threads <= idle->threads && after->descriptors <= idle->descriptors;
            },
            backlogBound))
            << "idle: " << idle->threads << " threads, " << idle->descriptors
            << " descriptors; after: " << (after ? after->threads : 0) << " threads, "
            << (after ? after->descriptors : 0) << " descriptors";

        LibVNCViewer later(password_);
        ASSERT_TRUE(later.connected());
        ASSERT_TRUE(later.sendPointer(laterX, laterY, 0));
        ASSERT_TRUE(later.sendKey(XK_z, true));
        ASSERT_TRUE(later.sendKey(XK_z, false));
        // The window may still read the last of what the flood typed before
        // its viewers left; the later key comes right after it, not after
        // a backlog.
        std::vector<std::string> typed;
        EXPECT_TRUE(TestSupport::eventually(
            [&] {
                for (auto& name : window_.take(1))
                    typed.push_back(std::move(name));
                return !typed.empty() && typed.back() == "z";
            },
            backlogBound))
            << typed.size() << " keys came first; the program wrote:\n"
            << log_();
        EXPECT_TRUE(TestSupport::eventually([&] {
            return window_.pointerPosition() == std::pair(laterX, laterY);
        })) << log_();
    }

  private:
    static constexpr int laterX = 321;
    static constexpr int laterY = 123;
    // What the viewers' own systems still held to send when they closed
    // reaches the program, which takes it in before it learns that they
    // left, and the window reads every key of it: in a sanitizer build on a
    // busy machine that takes seconds. A deadline, not a measure.
    static constexpr std::chrono::seconds backlogBound{60};

    // The program's load once two looks a little apart agree.
    std::optional<ProcessLoad> settledLoad() const {
        std::optional<ProcessLoad> settled;
        TestSupport::eventually([&] {
            const auto before = ProcessLoad::of(program_);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            settled = ProcessLoad::of(program_);
            return before && settled && before->threads == settled->threads &&
                   before->descriptors == settled->descriptors;
        });
        return settled;
    }

    // Letters a to y and pointer moves (never to where the later viewer
    // points), from each viewer on a thread of its own, until the flood's
    // time is up; then each viewer leaves.
    void flood() const {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        std::vector<std::jthread> threads;
        for (int viewer = 0; viewer < viewers; ++viewer)
            threads.emplace_back([password = password_, until, viewer] {
                LibVNCViewer flooding(password);
                ASSERT_TRUE(flooding.connected());
                for (int event = 0; std::chrono::steady_clock::now() < until; ++event) {
                    const auto letter = static_cast<std::uint32_t>(XK_a + event % 25);
                    if (!flooding.sendKey(letter, true) || !flooding.sendKey(letter, false) ||
                        !flooding.sendPointer(10 + (event + viewer) % 200, 10 + event % 100, 0))
                        break;
                }
            });
    }

    const pid_t program_;
    LinuxTests::TestWindow& window_;
    const std::string password_;
    const std::function<std::string()> log_;
};

} // namespace ProgramTests
