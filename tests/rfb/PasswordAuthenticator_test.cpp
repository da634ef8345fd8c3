#include "rfb/PasswordAuthenticator.h"

#include "Hex.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::rfb;
using TestSupport::hexBytes;

TEST(PasswordAuthenticator, AnswersChallengesFromThePasswordsKey) {
    PasswordAuthenticator authenticator("password");
    EXPECT_EQ(authenticator.key(), hexBytes("0E86CECEEEF64E26"));
    EXPECT_EQ(authenticator.expectedResponse(hexBytes("000102030405060708090A0B0C0D0E0F")),
              hexBytes("B866924125C8EEBB9DEBC1DB61C538E2"));
    EXPECT_TRUE(authenticator.expectedResponse(hexBytes("000102030405060708090A0B0C0D0E")).empty());
}

} // namespace
