#include "network/ShortLivedThread.h"

#include <gtest/gtest.h>

#include <future>

#include <pthread.h>

using namespace RemoteFramebufferServer;

TEST(ShortLivedThread, RunsItsJobOnceUnderAShortName) {
    for (std::size_t stackSize : {std::size_t{0}, std::size_t{1} << 20}) {
        std::promise<std::string> named;
        ASSERT_TRUE(ShortLivedThread::start("Quenmire file-drop refusal", stackSize, [&named] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            named.set_value(name);
        }));
        EXPECT_EQ(named.get_future().get(), "Quenmire file-d");
    }
}

TEST(ShortLivedThread, SaysWhenNoThreadCanStart) {
    bool ran = false;
    EXPECT_FALSE(
        ShortLivedThread::start("impossible", 1, [&ran] { ran = true; })); // below the smallest stack
    EXPECT_FALSE(ran);
}
