/*
 * Checks that constantTimeEqual calls two byte strings equal just when their lengths and all their
 * bytes agree.
 */
#include "rfb/auth/ConstantTime.h"

#include "Hex.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

namespace {

using TestSupport::hexBytes;

TEST(ConstantTime, ComparesEveryByteAndTheLength) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The differing bytes sit at the very start and the very end. The shorter value matches its
    // partner as far as it goes, and the empty one faces a zero byte, so there only the length
    // tells them apart.
    const Case cases[] = {
        {"", "", true},
        {"00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF", true},
        {"00112233445566778899AABBCCDDEEFF", "01112233445566778899AABBCCDDEEFF", false},
        {"00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFE", false},
        {"00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEE", false},
        {"", "00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(quenmire::rfb::constantTimeEqual(hexBytes(c.a), hexBytes(c.b)), c.equal);
    }
}

} // namespace
