/*
 * Checks that the random source returns the length asked for, zero included, that two reads
 * differ, and that its error text names the cause.
 */
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

using namespace quenmire::support;

TEST(RandomBytes, GivesTheCountAskedForAndDiffersBetweenReads) {
    auto first = quenmire::support::systemRandomBytes(16);
    auto second = quenmire::support::systemRandomBytes(16);
    EXPECT_EQ(first.size(), 16u);
    // Two random 16-byte reads match with a chance of 1 in 2^128, so equality means a broken
    // source.
    EXPECT_NE(first, second);
    EXPECT_TRUE(quenmire::support::systemRandomBytes(0).empty());
}

TEST(RandomBytes, ErrorSaysWhatFailed) {
    quenmire::support::RandomBytesError error("no entropy");
    EXPECT_EQ(error.description(), "could not read random bytes: no entropy");
}
