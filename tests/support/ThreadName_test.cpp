#include "support/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

using namespace quenmire::support;

using quenmire::support::shortThreadName;

TEST(ThreadName, ShortFormsFitLinuxAndStayRecognisable) {
    struct Case {
        const char* label;
        const char* expected;
    };
    const Case cases[] = {
        {"com.quenmirelabs.server.listener", "listener"},
        {"com.quenmirelabs.viewer.capture", "capture"},
        {"com.quenmire.server.overrun-watchdog", "overrun-watchdo"},
        {"com.quenmirelabs.server.file-drop.transfer", "file-drop.trans"},
        {"com.quenmirelabs.server.synthetic-looks", "synthetic-looks"},
        {"Update check", "Update check"},
        {"com.quenmirelabs.server.", "com.quenmirelab"},
        // Cut before a character that would not fit whole (é is two bytes).
        {"abcdefghijklmné", "abcdefghijklmn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortThreadName(c.label), c.expected) << c.label;
        EXPECT_LE(shortThreadName(c.label).size(), 15u);
    }
}

TEST(ThreadName, NamesTheCallingThread) {
    std::string seen;
    std::thread thread([&] {
        quenmire::support::setCurrentThreadName("com.quenmirelabs.server.update-waits");
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    thread.join();
    EXPECT_EQ(seen, "update-waits");
}
