/*
 * Checks the DES block cipher from three sides: single blocks against published answers, the ECB
 * helper that runs the cipher over several blocks, and the inner consistency of the constant
 * tables. A wrong table entry may show up in the first test only as a wrong ciphertext, while the
 * table test names the position or S-box row. The death tests at the end cover input lengths the
 * functions refuse by stopping the process.
 */
#include "rfb/auth/DES.h"
#include "rfb/auth/DESTables.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

using TestSupport::hexBytes;
using namespace quenmire::rfb;

// One key, one block and its encryption, each written as 16 hex digits for 8 bytes.
struct KnownAnswer {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

// Published single-block answers: the worked example of the standard's
// textbook walk-through, the classic "Now is t", a weak-key case, the first
// variable-plaintext answer, and the substitution-table answers that between
// them reach every S-box entry.
constexpr KnownAnswer knownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
};

TEST(DES, EncryptsBlocksToThePublishedAnswers) {
    for (const KnownAnswer& answer : knownAnswers) {
        SCOPED_TRACE(answer.key);
        std::array<std::uint8_t, 8> block =
            DES::encryptBlock(hexBytes(answer.plaintext), hexBytes(answer.key));
        // The block comes back as an array, so it is copied into a vector to be compared with what
        // hexBytes returns.
        EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()), hexBytes(answer.ciphertext));
    }
}

TEST(DES, EncryptsEachECBBlockOnItsOwn) {
    std::vector<std::uint8_t> key = hexBytes("133457799BBCDFF1");
    // The first two blocks are the same and must encrypt to the same bytes: in ECB nothing carries
    // over from one block to the next. Nothing is padded either, so 24 bytes give 24 and empty
    // input gives empty output.
    EXPECT_EQ(DES::encryptECB(hexBytes("0123456789ABCDEF 0123456789ABCDEF 8787878787878787"), key),
              hexBytes("85E813540F0AB405 85E813540F0AB405 127010F3CCC81DA4"));
    EXPECT_TRUE(DES::encryptECB({}, key).empty());
}

// The permutation tables count bit positions from 1, hence the -1 and +1 in the first check: if
// ip[0] is 58, then fp[57] must be 1.
TEST(DES, TablesAreConsistent) {
    // The final permutation undoes the initial one.
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(DES::fp[DES::ip[i] - 1], i + 1) << "position " << i + 1;

    // Every row of every S-box holds each 4-bit value once.
    for (std::size_t box = 0; box < 8; ++box) {
        for (std::size_t row = 0; row < 4; ++row) {
            std::array<std::uint8_t, 16> values;
            // An S-box is stored as 64 values in one run, 16 to a row, so row 2 starts at index
            // 32. The row is copied out because sorting must not touch the table.
            std::copy_n(DES::sBoxes[box].begin() + static_cast<std::ptrdiff_t>(row * 16), 16, values.begin());
            // Once sorted, a complete row reads 0 to 15; a value that occurs twice pushes another
            // out and breaks the match.
            std::sort(values.begin(), values.end());
            std::array<std::uint8_t, 16> expected;
            std::iota(expected.begin(), expected.end(), std::uint8_t{0});
            EXPECT_EQ(values, expected) << "S-box " << box + 1 << " row " << row;
        }
    }

    // The key schedule turns the halves once round in all.
    EXPECT_EQ(std::accumulate(DES::shifts.begin(), DES::shifts.end(), 0), 28);
}

TEST(DESDeathTest, StopsOnLengthsItWasNotMadeFor) {
    // This key has the right length, so in the first and last checks only the data can cause the
    // stop. The second check turns that round, with a good block and a key of 9 bytes.
    std::vector<std::uint8_t> key(8, 1);
    EXPECT_DEATH(DES::encryptBlock(std::vector<std::uint8_t>(7, 0), key), "not 8 bytes");
    EXPECT_DEATH(DES::encryptBlock(std::vector<std::uint8_t>(8, 0), std::vector<std::uint8_t>(9, 1)),
                 "not 8 bytes");
    // Twelve bytes are a block and a half; the rest is neither padded nor dropped, the call stops
    // instead.
    EXPECT_DEATH(DES::encryptECB(std::vector<std::uint8_t>(12, 0), key), "whole number of blocks");
}

} // namespace
