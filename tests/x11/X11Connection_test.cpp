/*
 * Opens connections to real Xvfb servers and checks what a caller learns from them: the owner and
 * screen on success, a describing X11Error when opening fails, and X11Lost once the server has
 * gone.
 */
#include "XvfbDisplay.h"

#include "x11/X11Connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

using namespace quenmire::x11;
using LinuxTests::XvfbDisplay;

TEST(X11Connection, OpensWithTheDisplaysCookieAndKnowsItsOwner) {
    XvfbDisplay xvfb;
    auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
    EXPECT_EQ(connection->owner(), getuid());
    EXPECT_FALSE(connection->isXwayland());
    EXPECT_EQ(connection->use([](Display* display) { return DisplayWidth(display, DefaultScreen(display)); }),
              640);
}

TEST(X11Connection, SaysWhyADisplayCannotBeOpened) {
    XvfbDisplay xvfb;
    LinuxTests::SilentDisplay silent;
    auto wrong = xvfb.authority();
    // Flipping every bit is certain to change the byte, so this cookie cannot equal the server's.
    wrong.data[0] ^= 0xff;
    struct Case {
        std::string display;
        std::optional<X11Authority> authority;
        std::string says;
    };
    const std::vector<Case> cases{
        {xvfb.name(), wrong, "refused the connection"},
        {':' + std::to_string(LinuxTests::unusedDisplayNumber()), xvfb.authority(), "nothing is listening"},
        {"no-colon", std::nullopt, "is not an X display name"},
        {silent.name(), xvfb.authority(), "did not answer"},
    };
    for (const Case& c : cases) {
        try {
            // The silent display makes open wait out its whole limit, so the limit is cut to 0.2
            // seconds.
            X11Connection::open(c.display, c.authority, {.answerSeconds = 0.2});
            ADD_FAILURE() << c.display << " opened";
        } catch (const X11Error& error) {
            EXPECT_NE(error.description().find(c.says), std::string::npos) << error.description();
        }
    }
}

TEST(X11Connection, ALostServerIsReportedOnceAndTheProcessGoesOn) {
    XvfbDisplay xvfb;
    auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
    // Shared with the callback, which holds its own reference to the counter.
    auto reports = std::make_shared<std::atomic<int>>(0);
    connection->setOnLost([reports](const std::string&) { ++*reports; });
    xvfb.stop();

    // The server's end shows as a readable socket; reading it finds the loss.
    pollfd entry{connection->fileDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1);
    // Each use after the loss has to throw, not just the one that discovers it, while the callback
    // runs a single time for all three.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_THROW(connection->use([](Display* display) { XSync(display, False); }), X11Lost);
    }
    EXPECT_TRUE(connection->isLost());
    EXPECT_EQ(reports->load(), 1);
}

} // namespace
