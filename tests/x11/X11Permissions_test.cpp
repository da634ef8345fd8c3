/*
 * Asks X11Permissions what it grants on real Xvfb servers, on a display that never answers, on an
 * unused number and on an empty name. Reading the screen takes an accepted connection; injecting
 * input takes the XTest extension as well.
 */
#include "x11/X11Permissions.h"

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quenmire::x11;

namespace {

using LinuxTests::XvfbDisplay;
using quenmire::x11::X11Permissions;

struct Granted {
    bool screenRecording;
    bool accessibility;
    bool operator==(const Granted&) const = default;
};

Granted ask(const std::string& display, double answerSeconds = 1.0) {
    X11Permissions permissions(display, answerSeconds);
    return {permissions.canReadScreen(), permissions.canInjectInput()};
}

TEST(X11Permissions, GrantsWhatTheXServerOffersThisProcess) {
    struct Case {
        std::string name;
        XvfbDisplay::Options options;
        // The cookie in the display's own authority file, or none at all.
        bool cookie;
        Granted granted;
    };
    XvfbDisplay::Options withoutXTest;
    withoutXTest.xtest = false;
    for (const Case& c : {Case{"everything", {}, true, {true, true}},
                          Case{"without XTest", withoutXTest, true, {true, false}},
                          Case{"without the cookie", {}, false, {false, false}}}) {
        XvfbDisplay display(c.options);
        TestSupport::TemporaryFolder folder;
        // X11Permissions is given no cookie, so the variable has to be set before ask runs. Being
        // declared last, it is also undone before the folder and the display it may point to are
        // gone.
        TestSupport::ScopedEnvironment authority("XAUTHORITY",
                                                 c.cookie ? display.authorityFile() : folder.write("empty"));
        EXPECT_EQ(ask(display.name()), c.granted) << c.name;
    }
}

TEST(X11Permissions, GrantsNothingWithoutADisplayThatAnswers) {
    LinuxTests::SilentDisplay silent;
    EXPECT_EQ(ask(':' + std::to_string(LinuxTests::unusedDisplayNumber())), (Granted{false, false}));
    // The shorter limit keeps the wait at 0.2 seconds instead of the default 1.
    EXPECT_EQ(ask(silent.name(), 0.2), (Granted{false, false}));
    EXPECT_EQ(ask(""), (Granted{false, false}));
}

} // namespace
