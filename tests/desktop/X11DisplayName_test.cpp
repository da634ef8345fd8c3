/*
 * Feeds tables of display names to X11DisplayName. Parsing only splits the text into host, display
 * and screen, and of these texts it refuses just the ones without a colon; whether the parts are
 * usable is told afterwards by number() and isWellFormed(), so ":x" parses but has no number.
 */
#include "desktop/X11DisplayName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace quenmire::desktop;

namespace {

using quenmire::desktop::X11DisplayName;

TEST(X11DisplayName, SplitsAtTheLastColonAndTheFirstDotAfterIt) {
    struct Case {
        const char* text;
        std::optional<X11DisplayName> name;
    };
    // A host of "unix" becomes empty. A trailing dot gives an empty screen, which differs from
    // nullopt, the value for no dot at all.
    const Case cases[] = {
        {":0", X11DisplayName{"", "0", std::nullopt}},
        {"unix:3.1", X11DisplayName{"", "3", "1"}},
        {"localhost:10.0", X11DisplayName{"localhost", "10", "0"}},
        {"[::1]:2", X11DisplayName{"[::1]", "2", std::nullopt}},
        {"::1:2", X11DisplayName{"::1", "2", std::nullopt}},
        {"host::0", X11DisplayName{"host:", "0", std::nullopt}},
        {"host:0.1.2", X11DisplayName{"host", "0", "1.2"}},
        {":1.", X11DisplayName{"", "1", ""}},
        {":", X11DisplayName{"", "", std::nullopt}},
        {"0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11DisplayName::parse(c.text), c.name) << c.text;
}

// Two names of one display compare equal in this form; text that is no
// display name is kept as it is.
TEST(X11DisplayName, NormalizesToTheDisplayWithoutItsScreen) {
    // "unix:0.0" and ":0" both end as ":0", while "localhost:10.0" loses only its screen and keeps
    // its host.
    const std::pair<const char*, const char*> cases[] = {
        {"unix:0.0", ":0"},
        {":1.0", ":1"},
        {"localhost:10.0", "localhost:10"},
        {":0", ":0"},
        {"0", "0"},
        {"", ""},
        {"host:0.1.2", "host:0"},
        {"unix:3", ":3"},
        {"[::1]:2.0", "[::1]:2"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(X11DisplayName::normalized(text), expected) << text;
}

TEST(X11DisplayName, ReadsTheNumberAndTellsAWellFormedName) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> number;
        bool wellFormed;
        std::string address;
    };
    // 9223372036854775807 still fits 64 bits; one more gives nullopt instead of wrapping. Having a
    // number is not enough to be well formed: ":1." fails for its empty screen and "host::0" for
    // the colon left in its host. address() takes the brackets off "[::1]".
    const Case cases[] = {
        {":0", 0, true, ""},
        {":007.1", 7, true, ""},
        {"[::1]:2", 2, true, "::1"},
        {"host:9223372036854775807", std::numeric_limits<std::int64_t>::max(), true, "host"},
        {"host:9223372036854775808", std::nullopt, false, "host"},
        {":1.", 1, false, ""},
        {":1.x", 1, false, ""},
        {"host::0", 0, false, "host:"},
        {":-1", std::nullopt, false, ""},
        {":+1", std::nullopt, false, ""},
        {":x", std::nullopt, false, ""},
        {":", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        const auto name = X11DisplayName::parse(c.text);
        ASSERT_TRUE(name) << c.text;
        EXPECT_EQ(name->number(), c.number) << c.text;
        EXPECT_EQ(name->isWellFormed(), c.wellFormed) << c.text;
        EXPECT_EQ(name->address(), c.address) << c.text;
    }
}

} // namespace
