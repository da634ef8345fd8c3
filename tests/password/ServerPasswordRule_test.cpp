/*
 * Checks the rule for which bytes count as a password, from both sides: reading what a file holds
 * and writing a new password. Reading first drops a single line ending and then gives either the
 * password or one named problem. Writing drops nothing and refuses whatever would not read back
 * the same.
 */
#include "password/ServerPasswordRule.h"

#include <gtest/gtest.h>

using namespace quenmire::password;
using namespace quenmire::password::ServerPasswordRule;

namespace {

using quenmire::password::ServerPasswordRule::password;
using quenmire::password::ServerPasswordRule::Problem;
using quenmire::password::ServerPasswordRule::problemWriting;
using quenmire::password::ServerPasswordRule::Result;

std::string bytes(std::size_t count, char c) {
    return std::string(count, c);
}

TEST(ServerPasswordRule, AcceptsOrNamesTheProblem) {
    struct Case {
        const char* name;
        std::string bytes;
        Result expected;
    };
    // The limit of 1024 bytes applies after the line ending is dropped: 1024 bytes with "\r\n"
    // pass, while 1025 with "\n" fail, though both are 1026 bytes long. One ending goes at most,
    // so "abc\n\n" still holds a line feed and is refused. Length is judged before content, which
    // is why 2000 control bytes are tooLong.
    const Case cases[] = {
        {"plain", "secret", std::string("secret")},
        {"spaces and symbols", " a b~! ", std::string(" a b~! ")},
        {"one line feed forgiven", "abc\n", std::string("abc")},
        {"carriage return and line feed forgiven", "abc\r\n", std::string("abc")},
        {"two line feeds", "abc\n\n", Problem::controlCharacter},
        {"two line breaks", "abc\r\n\r\n", Problem::controlCharacter},
        {"lone carriage return", "abc\r", Problem::controlCharacter},
        {"line feed inside", "a\nb", Problem::controlCharacter},
        {"nothing", "", Problem::empty},
        {"a line feed alone", "\n", Problem::empty},
        {"a line break alone", "\r\n", Problem::empty},
        {"tab", "a\tb", Problem::controlCharacter},
        {"NUL", std::string("a\0b", 3), Problem::controlCharacter},
        {"escape first", "\x1B[A", Problem::controlCharacter},
        {"DEL", "ab\x7F", Problem::controlCharacter},
        {"two-byte letter", "caf\xC3\xA9", std::string("caf\xC3\xA9")},
        {"emoji", "\xF0\x9F\x94\x91", std::string("\xF0\x9F\x94\x91")},
        {"lead byte alone", "\xC3", Problem::notUTF8},
        {"overlong slash", "\xC0\xAF", Problem::notUTF8},
        {"encoded surrogate", "\xED\xA0\x80", Problem::notUTF8},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Problem::notUTF8},
        {"1024 bytes", bytes(1024, 'x'), bytes(1024, 'x')},
        {"1025 bytes", bytes(1025, 'x'), Problem::tooLong},
        {"1024 bytes and a line feed", bytes(1024, 'x') + "\n", bytes(1024, 'x')},
        {"1024 bytes and a line break", bytes(1024, 'x') + "\r\n", bytes(1024, 'x')},
        {"1025 bytes and a line feed", bytes(1025, 'x') + "\n", Problem::tooLong},
        {"2000 control bytes are too long first", bytes(2000, '\x01'), Problem::tooLong},
        {"1024 two-byte halves", bytes(1024, '\xC3'), Problem::notUTF8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(password(c.bytes), c.expected) << c.name;
        // The overload for raw bytes must agree with the one for strings in all cases, including
        // those with a NUL or broken UTF-8.
        std::vector<std::uint8_t> asVector(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(password(asVector), c.expected) << c.name << " (as bytes)";
    }
}

// A trailing line feed is forgiven when reading but refused here: "secret\n" would come back as
// "secret", a different password from the one stored.
TEST(ServerPasswordRule, WritersMayStoreOnlyWhatReadsBackUnchanged) {
    EXPECT_EQ(problemWriting("secret"), std::nullopt);
    EXPECT_EQ(problemWriting(bytes(1024, 'x')), std::nullopt);
    EXPECT_EQ(problemWriting("secret\n"), Problem::controlCharacter);
    EXPECT_EQ(problemWriting("secret\r\n"), Problem::controlCharacter);
    EXPECT_EQ(problemWriting(""), Problem::empty);
    EXPECT_EQ(problemWriting("\xFF"), Problem::notUTF8);
    EXPECT_EQ(problemWriting(bytes(1025, 'x')), Problem::tooLong);
}

// These names are compared as exact text, so renaming a problem means changing them here as well.
TEST(ServerPasswordRule, DescribesProblemsByCaseName) {
    using quenmire::password::ServerPasswordRule::description;
    EXPECT_EQ(description(Problem::empty), "empty");
    EXPECT_EQ(description(Problem::controlCharacter), "controlCharacter");
    EXPECT_EQ(description(Problem::notUTF8), "notUTF8");
    EXPECT_EQ(description(Problem::tooLong), "tooLong");
}

} // namespace
