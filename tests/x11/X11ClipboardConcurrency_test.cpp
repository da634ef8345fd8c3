/*
 * Exercises the clipboard shared with an X display, first its state alone and then a real
 * X11Clipboard against an Xvfb server. Two other parties act on the selection: xclip processes
 * that copy and paste, and a raw Xlib client that inspects the owner or takes its place. Text set
 * through the clipboard is readable from it at once, while its effect on the display comes later,
 * so the tests wait for the change of owner or the pasted text before they rely on it.
 */
#include "Eventually.h"
#include "XvfbDisplay.h"

#include "rfb/FrameGeneration.h"
#include "x11/ClipboardState.h"
#include "x11/X11Clipboard.h"
#include "x11/X11Connection.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace quenmire::rfb;
using namespace quenmire::x11;
using LinuxTests::XvfbDisplay;
using TestSupport::eventually;

TEST(ClipboardState, AReadThatASetOvertookIsDropped) {
    ClipboardState state;
    const auto text = [&]() -> std::optional<std::string> {
        const auto content = state.content();
        return content ? std::optional<std::string>(content->text()) : std::nullopt;
    };
    const auto viewers = std::make_shared<const ClipboardContent>("viewer's");
    state.set(viewers);
    EXPECT_EQ(text(), "viewer's");
    // This read begins after the set, yet its text must be dropped: until takeWrite hands the
    // write out, the display cannot hold the viewer's text, so whatever was read there is older.
    const auto before = state.readBegins();
    state.readEnded(before, "another client's");
    EXPECT_EQ(text(), "viewer's") << "the set has not been taken yet";
    EXPECT_EQ(state.takeWrite(), viewers) << "the object itself, not a copy";
    EXPECT_EQ(state.takeWrite(), nullptr);

    // Here the write has already been taken when the read ends, so only the mark can tell that a
    // set came in between.
    const auto mark = state.readBegins();
    state.set(std::make_shared<const ClipboardContent>("newer"));
    state.takeWrite();
    state.readEnded(mark, "stale");
    EXPECT_EQ(text(), "newer");

    // With no set in the way the result counts, and a read that found no text clears the content.
    state.readEnded(state.readBegins(), std::nullopt);
    EXPECT_EQ(text(), std::nullopt);
}

// A text of `size` bytes in lines, mixing ASCII and two-byte characters.
std::string longText(std::size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + " äöü ÄÖÜ\n";
    text.resize(size);
    return text;
}

// An Xvfb, the clipboard on a connection of its own, and the test's own
// client of that display.
struct ClipboardRig {
    // Declared first because the connections below are opened with its name and authority. Members
    // are destroyed in reverse order, so the server also outlives both connections.
    XvfbDisplay xvfb;
    std::shared_ptr<X11Connection> client = X11Connection::open(xvfb.name(), xvfb.authority());
    std::shared_ptr<X11Clipboard> clipboard =
        std::make_shared<X11Clipboard>(X11Connection::open(xvfb.name(), xvfb.authority()));
    std::string folder = makeFolder();

    ~ClipboardRig() {
        // Runs before any member is destroyed, so the clipboard stops while its server is still
        // up. The file has to go before its folder, as rmdir removes only an empty one.
        clipboard->stop();
        std::remove((folder + "/text").c_str());
        rmdir(folder.c_str());
    }

    static std::string makeFolder() {
        std::string pattern = "/tmp/x11-clipboard-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    Window owner() {
        return client->use([](Display* display) {
            return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
        });
    }

    // What `xclip -o` prints for the target (or what it says went wrong).
    // Only for an owner that answers: xclip waits for one for ever.
    std::string paste(const std::string& target = "UTF8_STRING") {
        return xvfb.run({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
    }

    // Another client (xclip, left running in the background) copies `text`.
    void copy(const std::string& text) {
        const std::string file = folder + "/text";
        std::ofstream(file, std::ios::binary) << text;
        // The file name arrives in the script as $0, so it needs no escaping. The redirections
        // matter because xclip stays in the background: without them it would keep the inherited
        // output streams open after the shell's process has ended.
        const auto outcome = xvfb.run(
            {"sh", "-c", "exec xclip -selection clipboard -i \"$0\" </dev/null >/dev/null 2>&1", file});
        ASSERT_EQ(outcome.status, 0) << outcome.output;
    }

    // The type of the first answer the selection's owner gives to a
    // request for UTF8_STRING ("INCR" for a text sent in pieces).
    std::string firstAnswerType() {
        // The window is never mapped; it only serves as the requestor that receives the
        // SelectionNotify and holds the property with the answer.
        const auto [window, property] = client->use([](Display* display) {
            const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            const Atom p = XInternAtom(display, "TEST_SELECTION", False);
            XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False),
                              XInternAtom(display, "UTF8_STRING", False), p, w, CurrentTime);
            XFlush(display);
            return std::pair{w, p};
        });
        std::string type;
        const bool answered = eventually([&] {
            pollfd wait{client->fileDescriptor(), POLLIN, 0};
            // Rests up to 10 ms on the socket between checks. The result is ignored because the
            // event may already sit in Xlib's queue, where poll cannot see it.
            poll(&wait, 1, 10);
            return client->use([&](Display* display) {
                XEvent event;
                if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) return false;
                Atom actual = None;
                int format = 0;
                unsigned long count = 0, remaining = 0;
                unsigned char* data = nullptr;
                // Only the type matters, so one 32-bit unit is read. The property is not deleted,
                // since deleting it is the signal for an owner sending in pieces to go on. A
                // refused request leaves no property, and the type is then None.
                XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &actual, &format,
                                   &count, &remaining, &data);
                XFree(data);
                char* name = actual != None ? XGetAtomName(display, actual) : nullptr;
                type = name ? name : "None";
                XFree(name);
                return true;
            });
        });
        EXPECT_TRUE(answered);
        return type;
    }
};

TEST(X11ClipboardConcurrency, TextSetThroughTheClipboardIsWhatOtherClientsPaste) {
    ClipboardRig rig;
    // The long text comes last, so its 1,048,576 bytes are still on offer when the answer is
    // expected to start with INCR.
    const std::vector<std::string> texts = {"hello", "Grüße, Καλημέρα, 世界 ✓", longText(1 << 20)};
    for (const auto& text : texts) {
        rig.clipboard->setClipboard(text);
        EXPECT_EQ(rig.clipboard->currentText(), text) << "at once";
        EXPECT_TRUE(eventually([&] { return rig.paste() == text; }))
            << "a text of " << text.size() << " bytes";
    }
    EXPECT_EQ(rig.firstAnswerType(), "INCR") << "the long text goes in pieces";

    rig.clipboard->setClipboard("naïve – 世界");
    // STRING is Latin-1: ï fits as the single byte 0xef, the dash turns into a plain hyphen, and
    // the two ideographs become one question mark each.
    EXPECT_TRUE(eventually([&] { return rig.paste("STRING") == "na\xefve - ??"; }));
    EXPECT_EQ(rig.paste("TARGETS"), "TARGETS\nUTF8_STRING\nSTRING\n");
}

TEST(X11ClipboardConcurrency, TextOtherClientsCopyIsTheCurrentText) {
    ClipboardRig rig;
    const std::vector<std::string> texts = {"copied", "Grüße, Καλημέρα, 世界 ✓", longText(3 << 19)};
    for (const auto& text : texts) {
        // Taken before the copy, so a change that arrives while copy is still running is not
        // missed.
        const std::uint64_t seen = rig.clipboard->changes()->current();
        rig.copy(text);
        // Sessions wait on the counter: once it has moved, the text is there.
        EXPECT_TRUE(eventually([&] { return rig.clipboard->changes()->current() != seen; }));
        EXPECT_EQ(rig.clipboard->currentText(), text) << "a text of " << text.size() << " bytes";
    }
    // xclip sent the last one in pieces.
    EXPECT_EQ(rig.firstAnswerType(), "INCR");
    // Remembered so that the takeover can be seen. Until the owner differs from this window, a
    // paste would still be answered by the old xclip.
    const Window xclip = rig.owner();

    // A viewer's text replaces it, and the next copy replaces that.
    rig.clipboard->setClipboard("viewer's");
    ASSERT_TRUE(eventually([&] { return rig.owner() != xclip; }));
    EXPECT_EQ(rig.paste(), "viewer's");
    rig.copy("again");
    EXPECT_TRUE(eventually([&] { return rig.clipboard->currentText() == "again"; }));
}

TEST(X11ClipboardConcurrency, AnOwnerThatNeverAnswersHoldsNothingUp) {
    ClipboardRig rig;
    rig.copy("before");
    ASSERT_TRUE(eventually([&] { return rig.clipboard->currentText() == "before"; }));

    // The test's client takes the selection and never answers a request.
    const Window silent = rig.client->use([](Display* display) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
        // Waits for a round trip, so the server has handled the change of owner before the test
        // goes on.
        XSync(display, False);
        return window;
    });
    EXPECT_EQ(rig.clipboard->currentText(), "before");

    rig.clipboard->setClipboard("viewer's");
    // (xclip would wait for the silent owner for ever.)
    ASSERT_TRUE(eventually([&] { return rig.owner() != silent; }));
    EXPECT_EQ(rig.paste(), "viewer's");
    rig.copy("after");
    EXPECT_TRUE(eventually([&] { return rig.clipboard->currentText() == "after"; }));
}

TEST(X11ClipboardConcurrency, TheClipboardKeepsItsLastTextWhenTheDisplayGoes) {
    auto xvfb = std::make_unique<XvfbDisplay>();
    auto clipboard = std::make_shared<X11Clipboard>(X11Connection::open(xvfb->name(), xvfb->authority()));
    clipboard->setClipboard("kept");
    xvfb->stop();
    // There is no server left to offer this text to, yet the set must neither throw nor lose it,
    // and stop must still return.
    clipboard->setClipboard("still kept");
    EXPECT_EQ(clipboard->currentText(), "still kept");
    clipboard->stop();
}

} // namespace
