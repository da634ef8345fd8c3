// Google Test first: Xlib's macros come after it.
#include <gtest/gtest.h>

#include "IncrementalOwner.h"
#include "XvfbDisplay.h"

#include "LibVNCViewer.h"
#include "ProcessGauge.h"
#include "ProgramFixture.h"
#include "Sanitizers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ProgramTests {

namespace {

using LinuxTests::IncrementalOwner;
using LinuxTests::XvfbDisplay;

constexpr std::size_t mebibyte = 1 << 20;
constexpr long megabyteKB = 1000;

// Under ThreadSanitizer, whose allocator and shadow memory make the
// server's resident size say nothing of what it holds, the sizes are only
// printed. Under AddressSanitizer the server runs with a small quarantine
// and hands freed memory back, so that its size follows what it holds.
constexpr bool residentSizeUnknown() {
    return TestSupport::buildSanitizer() == TestSupport::Sanitizer::thread;
}

// The process's peak resident size in kB since it started or since the
// last resetPeak (VmHWM).
long peakKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void resetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

long residentKB(pid_t pid) {
    const auto load = ProcessLoad::of(pid);
    return load ? load->residentKB : 0;
}

// Waits up to `seconds` for `done`, looking every 100 ms.
template <typename Condition> bool within(double seconds, Condition done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Reads every viewer's messages, in turn, until each has read `count`
// clipboard texts; false when one had not after 30 seconds.
bool eachHasRead(const std::vector<std::unique_ptr<LibVNCViewer>>& viewers, std::size_t count) {
    return within(30, [&] {
        bool all = true;
        for (const auto& viewer : viewers) {
            viewer->readUntil([&] { return viewer->clipboards().size() >= count; }, 0.05);
            all = all && viewer->clipboards().size() >= count;
        }
        return all;
    });
}

// quenmire-server sharing an Xvfb of the test's own, with clipboard texts
// at its limits.
class ClipboardAtItsLimits : public ServerProgram {
  protected:
    XvfbDisplay xvfb;

    void share() {
        setPassword(thePassword);
        startServer({}, {{"DISPLAY", xvfb.name()},
                         {"XAUTHORITY", xvfb.authorityFile()},
                         {"ASAN_OPTIONS", "quarantine_size_mb=4:allocator_release_to_os_interval_ms=200"}});
        ASSERT_TRUE(server->waitForLine("clipboard shared (both directions)")) << server->log();
    }

    // Another X client copies `text` (xclip, serving it in the background).
    void copy(const std::string& text) {
        const auto put =
            xvfb.run({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text});
        ASSERT_EQ(put.status, 0) << put.output;
    }
};

// An X client holds a text of 100 MiB, longer than the server reads; the
// read is given up at the server's limit of 64 MiB, or at once when the
// owner's INCR answer says how long the text is. Its owner is then left in
// the middle of its transfer, ready to write a piece of the old text on
// any deletion of the property it writes into. The next owner gives its
// text in INCR pieces too, each asked for by such a deletion. Later texts
// reach every viewer, with nothing of the old one before, between or after
// them, and the read gives back the memory it took.
class GivenUpRead : public ClipboardAtItsLimits, public ::testing::WithParamInterface<bool> {};

TEST_P(GivenUpRead, LeavesNothingOfTheOldTextAndNoMemoryBehind) {
    const bool sizeTold = GetParam();
    share();
    LibVNCViewer::quietProgress();
    std::vector<std::unique_ptr<LibVNCViewer>> viewers;
    for (int i = 0; i < 4; ++i) {
        viewers.push_back(std::make_unique<LibVNCViewer>(thePassword));
        ASSERT_TRUE(viewers.back()->connected()) << server->log();
        ASSERT_TRUE(viewers.back()->nextUpdate());
    }
    const long idle = residentKB(server->pid());

    // In pieces of the size xclip writes.
    const std::size_t size = 100 * mebibyte;
    IncrementalOwner old(xvfb, {.size = size, .pieceBytes = mebibyte - 1, .announced = sizeTold ? size : 0});
    old.take();
    // Once it gives the read up (or at its time limit, on a slow
    // computer), the server destroys the window it read through as soon as
    // the owner waits: the owner sees it go. (Reading 64 MiB takes a
    // sanitizer's build half a minute on a busy computer: the wait only
    // bounds a failure.)
    ASSERT_TRUE(within(120, [&] { return old.requestorsGone() == 1; })) << old.written();
    const std::size_t writtenWhenGivenUp = old.written();
    if (sizeTold) {
        EXPECT_EQ(writtenWhenGivenUp, 0u) << "given up before any piece";
    }

    const IncrementalOwner::Text next{
        .size = 200, .pieceBytes = 16, .announced = 200, .line = "new text, in pieces; "};
    IncrementalOwner nextOwner(xvfb, next);
    nextOwner.take();
    EXPECT_TRUE(eachHasRead(viewers, 1));
    copy("then this");
    EXPECT_TRUE(eachHasRead(viewers, 2));
    for (auto& viewer : viewers) {
        std::vector<std::string> texts;
        for (const std::string& text : viewer->clipboards())
            texts.push_back(text.size() <= next.size ? text : std::to_string(text.size()) + " bytes");
        EXPECT_EQ(texts, (std::vector<std::string>{IncrementalOwner::whole(next), "then this"}));
    }
    EXPECT_EQ(old.errors(), 0) << "the old owner never met a window gone from under it";
    EXPECT_EQ(old.written(), writtenWhenGivenUp) << "the old owner was asked for no other piece";

    if (residentSizeUnknown()) return;
    long after = 0;
    EXPECT_TRUE(within(30, [&] {
        after = residentKB(server->pid());
        return after <= idle + 20 * megabyteKB;
    })) << "within 20 MB of idle";
    std::cout << "resident: idle " << idle / megabyteKB << " MB, after the given-up read and two texts "
              << after / megabyteKB << " MB\n";
}

// (Xlib's Bool macro hides ::testing::Bool.)
INSTANTIATE_TEST_SUITE_P(ClipboardAtItsLimits, GivenUpRead, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& told) {
                             return told.param ? "ItsSizeTold" : "ItsSizeHidden";
                         });

// The longest text a viewer may send, 8 MiB of Latin-1 in which half the
// characters take two bytes in UTF-8 (12 MiB there), reaches the other
// viewers whole: the limit on what the server sends counts the same bytes.
// It is held once on its way, so carrying it costs a small multiple of
// its size. (The receiving viewer speaks the protocol itself: libvncclient
// takes in no text over 1 MiB.)
TEST_F(ClipboardAtItsLimits, AViewersLongestTextReachesAnotherViewer) {
    share();
    LibVNCViewer sender(thePassword);
    ASSERT_TRUE(sender.connected()) << server->log();
    ASSERT_TRUE(sender.nextUpdate());
    Connection receiver(rfbPort);
    ASSERT_EQ(RFBLogin::over(receiver, thePassword).result, RFBLogin::Result::accepted);
    const pid_t pid = server->pid();
    const long idle = residentKB(pid);
    resetPeak(pid);

    std::string text;
    text.reserve(8 * mebibyte);
    while (text.size() < 8 * mebibyte)
        text += "z\xE9";
    ASSERT_TRUE(sender.sendClipboard(text));

    // Nothing but the ServerCutText comes to a viewer that asked for no
    // picture. (A sanitizer's build takes half a minute to convert the text
    // both ways on a busy computer: the wait only bounds a failure.)
    const auto head = receiver.read(8, 120);
    ASSERT_TRUE(head);
    EXPECT_EQ((Bytes(head->begin(), head->begin() + 4)), (Bytes{3, 0, 0, 0}));
    EXPECT_EQ((Bytes(head->begin() + 4, head->end())), (Bytes{0x00, 0x80, 0x00, 0x00})) << "8,388,608 bytes";
    const auto received = receiver.read(8 * mebibyte, 60);
    ASSERT_TRUE(received);
    EXPECT_TRUE(*received == Bytes(text.begin(), text.end()));

    if (residentSizeUnknown()) return;
    const long peak = peakKB(pid);
    std::cout << "resident: idle " << idle / megabyteKB << " MB, peak " << peak / megabyteKB
              << " MB while an 8 MiB text went from one viewer to another\n";
    EXPECT_LE(peak - idle, 10 * static_cast<long>(8 * mebibyte) / 1024) << "at most 10 times the text";
}

} // namespace

} // namespace ProgramTests
