/*
 * Checks the text and equality of the errors that end a session, including how bytes sent by the
 * viewer are made printable before they are quoted in a message.
 */
#include "rfb/RFBError.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using quenmire::rfb::RFBError;

TEST(RFBError, PrintableEscapesEverythingOutsidePrintableAscii) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* expected;
    };
    // Newline, quote and backslash get short escapes; other bytes outside space to ~ become \x and
    // two capital hex digits. Escaping goes byte by byte, so the UTF-8 pair C3 A9 gives two
    // escapes.
    const Case cases[] = {
        {{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}, "RFB 003.008\\n"},
        {{'"', '\\', 0x07, 0x7F, 0xC3, 0xA9, '~', ' '}, "\\\"\\\\\\x07\\x7F\\xC3\\xA9~ "},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RFBError::printable(c.bytes), c.expected);
}

TEST(RFBError, DescriptionsSayWhatEndedTheSession) {
    // The version line is quoted through the same escaping, so its newline shows as \n.
    EXPECT_EQ(RFBError::badClientVersion({'R', 'F', 'B', '\n'}).description(),
              "the viewer asked for a protocol version this server does not speak (\"RFB\\n\")");
    EXPECT_EQ(RFBError::unsupportedMessage(200).description(),
              "the viewer sent a message of a type this server does not know (200)");
    EXPECT_EQ(RFBError::malformed("authentication failed").description(), "authentication failed");
    EXPECT_STREQ(RFBError::connectionClosed().what(), "the connection closed");
    EXPECT_EQ(RFBError::refused().description(),
              "the viewer was told why nothing is shared, and the connection ended");
    EXPECT_EQ(RFBError::throttled().description(),
              "the viewer was refused: too many wrong passwords from its address");
    // Errors of one kind are equal only if their text is equal too, which other tests rely on when
    // they compare whole errors.
    EXPECT_EQ(RFBError::malformed("x"), RFBError::malformed("x"));
    EXPECT_NE(RFBError::malformed("x"), RFBError::malformed("y"));
}
