#include "support/RandomBytes.h"

#include <gtest/gtest.h>

TEST(RandomBytes, GivesTheCountAskedForAndDiffersBetweenReads) {
    auto first = Support::systemRandomBytes(16);
    auto second = Support::systemRandomBytes(16);
    EXPECT_EQ(first.size(), 16u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(Support::systemRandomBytes(0).empty());
}

TEST(RandomBytes, ErrorSaysWhatFailed) {
    Support::RandomBytesError error("no entropy");
    EXPECT_EQ(error.description(), "could not read random bytes: no entropy");
}
