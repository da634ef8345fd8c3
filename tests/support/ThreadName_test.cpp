/*
 * Checks that a thread label is cut to the 15 bytes Linux leaves for a name beside its closing
 * null, never through the middle of a character, and that a running thread then carries its name.
 */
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
        {"listener", "listener"},
        {"overrun-watchdog", "overrun-watchdo"},
        {"file-drop.transfer", "file-drop.trans"},
        {"synthetic-looks", "synthetic-looks"},
        {"Update check", "Update check"},
        {"", ""},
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
    // The thread names itself and reads the name back; the join below makes its write to seen
    // visible before the comparison.
    std::thread thread([&] {
        quenmire::support::setCurrentThreadName("update-waits");
        // Fifteen bytes of name and the closing null: pthread_getname_np fails on Linux with a
        // smaller buffer.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    thread.join();
    EXPECT_EQ(seen, "update-waits");
}
