/*
 * Checks which texts are read as versions and how versions compare. v parses a text and reports a
 * failure, and the tests then apply the comparison operators to pairs of results, so that the
 * operators are seen to agree. The order is that of Debian package versions, in which two
 * different texts can be equal.
 */
#include "update-check/UpdateVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quenmire::update_check;

using quenmire::update_check::UpdateVersion;

namespace {

UpdateVersion v(const std::string& text) {
    auto version = UpdateVersion::parse(text);
    EXPECT_TRUE(version) << text;
    // The expectation above does not stop the test, so a text that fails to parse falls back to
    // version 0.
    return version.value_or(*UpdateVersion::parse("0"));
}

TEST(UpdateVersionTest, RefusesTextsThatAreNotVersions) {
    // The longest text accepted has 64 characters, so 65 digits are refused here and 64 pass
    // below.
    for (const std::string& text : std::vector<std::string>{"", std::string(65, '1'), "a1", ".1", "1.0 1",
                                                            "1.0-", "1:2", "1/2", "1.0\n"}) {
        EXPECT_FALSE(UpdateVersion::parse(text)) << text;
    }
    EXPECT_TRUE(UpdateVersion::parse(std::string(64, '1')));
    EXPECT_TRUE(UpdateVersion::parse("1-2-3"));
    EXPECT_EQ(v("1.0~rc1").description(), "1.0~rc1");
}

TEST(UpdateVersionTest, OrdersLikeDebianVersions) {
    struct Case {
        const char* earlier;
        const char* later;
    };
    // Runs of digits compare as numbers, ~ sorts even before the end of the text, and letters sort
    // before other characters. The last hyphen starts the revision: 1-2-3 is 1-2 with revision 3,
    // and so comes before 1-3-1. 18446744073709551616 is 2 to the power 64, one more than 64 bits
    // can hold.
    for (auto [earlier, later] : {
             Case{"1.9", "1.10"},
             Case{"1.0", "1.0.1"},
             Case{"1.0", "1.0a"},
             Case{"1.0a", "1.0+b1"},
             Case{"1.0~rc1", "1.0"},
             Case{"1.0~rc1", "1.0~rc2"},
             Case{"2.0-1", "2.0-2"},
             Case{"1.0", "1.0-1"},
             Case{"1.0-9", "1.0-10"},
             Case{"1.0", "1.0.0"},
             Case{"1-2-3", "1-3-1"},
             Case{"1.0~~", "1.0~"},
             Case{"1.0Z", "1.0a"},
             Case{"18446744073709551616", "18446744073709551617"},
             Case{"99999999999999999999999999", "100000000000000000000000000"},
         }) {
        EXPECT_LT(v(earlier), v(later)) << earlier << " < " << later;
        EXPECT_GT(v(later), v(earlier)) << later << " > " << earlier;
        EXPECT_LE(v(earlier), v(later));
        EXPECT_NE(v(earlier), v(later));
    }
}

TEST(UpdateVersionTest, EqualityIsInTheOrderNotOfTheTexts) {
    struct Case {
        const char* a;
        const char* b;
    };
    // A missing revision equals revision 0, and leading zeros do not count. An added .0 does
    // count, as 1.0 and 1.0.0 show above.
    for (auto [a, b] : {Case{"1.0", "1.0-0"}, Case{"1.0", "1.00"}, Case{"007", "7"},
                        Case{"0000000000000000000000000001", "1"}}) {
        EXPECT_EQ(v(a), v(b)) << a << " == " << b;
        EXPECT_GE(v(a), v(b));
        EXPECT_LE(v(a), v(b));
    }
}

} // namespace
