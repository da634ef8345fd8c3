/*
 * Checks that an authenticator built from a password answers a 16-byte challenge as the password's
 * key does, and gives an empty answer to a 15-byte one.
 */
#include "rfb/PasswordAuthenticator.h"
#include "rfb/auth/VNCAuthResponse.h"

#include "Hex.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::rfb;
using TestSupport::hexBytes;

TEST(PasswordAuthenticator, AnswersChallengesFromThePasswordsKey) {
    PasswordAuthenticator authenticator("password");
    // Its key is the password's: it answers as that key does.
    const auto challenge = hexBytes("F0E1D2C3B4A5968778695A4B3C2D1E0F");
    // VNC reverses the bits of each password byte to make the key: 'p' is 0x70, which becomes
    // 0x0E.
    EXPECT_EQ(authenticator.expectedResponse(challenge),
              VNCAuthResponse::response(challenge, hexBytes("0E86CECEEEF64E26")));
    EXPECT_EQ(authenticator.expectedResponse(hexBytes("000102030405060708090A0B0C0D0E0F")),
              hexBytes("B866924125C8EEBB9DEBC1DB61C538E2"));
    EXPECT_TRUE(authenticator.expectedResponse(hexBytes("000102030405060708090A0B0C0D0E")).empty());
}

} // namespace
