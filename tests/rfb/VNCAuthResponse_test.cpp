/*
 * Checks how a password and a 16-byte challenge become a VNC authentication answer. The password
 * is first turned into an 8-byte key, and DES under that key then encrypts the challenge as two
 * separate 8-byte blocks. Expected bytes are fixed hex strings, and input of the wrong length must
 * give an empty result.
 */
#include "rfb/auth/DES.h"
#include "rfb/auth/VNCAuthResponse.h"

#include "Hex.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::hexBytes;
using namespace quenmire::rfb;

TEST(VNCAuthResponse, KeyIsTheFirstEightBytesBitReversedAndPadded) {
    struct Case {
        const char* password;
        const char* key;
    };
    // The letter "a" is 0x61, or 0110 0001, which reads backwards as 1000 0110, or 0x86; "b",
    // 0x62, becomes 0x46. Six zero bytes fill up the key for "ab".
    const Case cases[] = {
        {"", "0000000000000000"},
        {"ab", "8646000000000000"},
        {"password", "0E1ACD54E768990F"},
        // Only the first 8 bytes count.
        {"password and more", "0E1ACD54E768990F"},
        // "€" is E2 82 AC: the cut keeps E2 82 and drops AC.
        {"passwo\u20ac", "0EA62CD2CEC8229F"},
        {"passwo\xE2\x82", "0EA62CD2CEC8229F"},
        // Bytes from 0x80 up reverse like any other.
        {"\xff\x01\x80", "FF80010000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(VNCAuthResponse::key(c.password), hexBytes(c.key));
    }
}

TEST(VNCAuthResponse, AnswersAChallengeWithDESOfBothHalvesUnderTheKey) {
    // Answers computed with an independent DES-ECB under the bit-reversed keys.
    struct Case {
        const char* password;
        const char* response;
    };
    const Case cases[] = {
        {"password", "B82FE94B6B6CE09A7A4BC8374C9BCA49"},
        {"passwo\u20ac", "9D8569C05773BD82BF235EEFF61D7154"},
        {"", "491E890DE9ACE932838A49792F2213F3"},
    };
    std::vector<std::uint8_t> challenge = hexBytes("000102030405060708090A0B0C0D0E0F");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(VNCAuthResponse::response(challenge, c.password), hexBytes(c.response));
        // The overload that takes a ready key must agree with the one that derives it from the
        // password.
        EXPECT_EQ(VNCAuthResponse::response(challenge, VNCAuthResponse::key(c.password)),
                  hexBytes(c.response));
    }
}

TEST(VNCAuthResponse, GivesNoBytesForAChallengeOrKeyOfTheWrongLength) {
    struct Case {
        std::size_t challenge;
        std::size_t key;
    };
    // One length is wrong in each pair and the other is right, so neither check can hide behind
    // the other.
    const Case cases[] = {{15, 8}, {17, 8}, {0, 8}, {16, 7}, {16, 9}, {16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.challenge << "-byte challenge, " << c.key << "-byte key");
        EXPECT_TRUE(VNCAuthResponse::response(std::vector<std::uint8_t>(c.challenge, 7),
                                              std::vector<std::uint8_t>(c.key, 7))
                        .empty());
    }
    // A password of any length yields an 8-byte key, so here only the challenge can be at fault.
    EXPECT_TRUE(VNCAuthResponse::response(std::vector<std::uint8_t>(15, 7), "password").empty());
}

} // namespace
