/*
 * Checks how a server's platform is written into a DNS-SD TXT record and read back from one. bytes
 * and record build the raw input, in which each entry follows a byte with its length. The first
 * test covers writing and reading for the three platforms, the second whole records with odd or
 * broken entries, and the third input that is already split into keys and values.
 */
#include "viewer/ServerPlatform.h"

#include <gtest/gtest.h>

using namespace quenmire::viewer;

using quenmire::viewer::ServerPlatform;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A TXT record of the given entries, each with its length byte.
std::vector<std::uint8_t> record(std::initializer_list<std::string_view> entries) {
    // The length is cast to one byte, so an entry must not be longer than 255 bytes.
    std::vector<std::uint8_t> result;
    for (auto entry : entries) {
        result.push_back(static_cast<std::uint8_t>(entry.size()));
        result.insert(result.end(), entry.begin(), entry.end());
    }
    return result;
}

} // namespace

TEST(ServerPlatform, RecordBytesForEachPlatformReadBack) {
    struct Case {
        ServerPlatform platform;
        const char* raw;
        std::uint8_t lengthByte;
    };
    // The length byte counts the key, the equals sign and the value. platform= has 9 bytes, so mac
    // gives 12 (0x0C), windows 16 (0x10) and linux 14 (0x0E).
    const Case cases[] = {
        {ServerPlatform::mac, "mac", 0x0C},
        {ServerPlatform::windows, "windows", 0x10},
        {ServerPlatform::linuxOS, "linux", 0x0E},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> expected{c.lengthByte};
        auto text = bytes(std::string("platform=") + c.raw);
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(c.platform.txtString(), text);
        EXPECT_EQ(c.platform.txtRecord(), expected);
        EXPECT_EQ(ServerPlatform::fromTxtRecord(expected), c.platform);
        EXPECT_EQ(c.platform.rawValue(), c.raw);
        EXPECT_EQ(ServerPlatform::fromRawValue(c.raw), c.platform);
    }
    // One length byte and the 12 bytes of platform=mac.
    EXPECT_EQ(ServerPlatform(ServerPlatform::mac).txtRecord().size(), 13u);
    EXPECT_EQ(ServerPlatform::fromRawValue("MAC"), std::nullopt) << "the value is matched as it is sent";
}

TEST(ServerPlatform, ReadsWholeRecords) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        std::optional<ServerPlatform> expected;
    };
    // The added entry claims 5 bytes but has only one. The whole record is then refused, although
    // its first entry alone would give mac.
    std::vector<std::uint8_t> cutShort = record({"platform=mac"});
    cutShort.push_back(5);
    cutShort.push_back('x');
    // Keys match in any case, values only as they are sent. The first entry with the key decides
    // even when it has no value, so a later platform=mac cannot make up for it. The value starts
    // after the first equals sign, which makes it =mac in platform==mac.
    const Case cases[] = {
        {"another entry first", record({"txtvers=1", "platform=mac"}), ServerPlatform::mac},
        {"upper-case key", record({"PLATFORM=linux"}), ServerPlatform::linuxOS},
        {"value is case-sensitive", record({"platform=Linux"}), std::nullopt},
        {"key alone", record({"platform"}), std::nullopt},
        {"key alone then a value", record({"platform", "platform=mac"}), std::nullopt},
        {"first entry decides", record({"platform=mac", "platform=linux"}), ServerPlatform::mac},
        {"empty entry skipped", record({"", "platform=windows"}), ServerPlatform::windows},
        {"value after the first =", record({"platform==mac"}), std::nullopt},
        {"longer key", record({"platforms=mac"}), std::nullopt},
        {"no such key", record({"txtvers=1"}), std::nullopt},
        {"cut short", cutShort, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerPlatform::fromTxtRecord(c.record), c.expected) << c.what;
}

TEST(ServerPlatform, ReadsSplitPairsAndKeys) {
    using Pairs = std::vector<ServerPlatform::TxtPair>;
    // The rules are those for whole records: the key matches in any case and its first pair
    // decides. A pair without a value stands for a key alone and gives no platform.
    EXPECT_EQ(ServerPlatform::fromTxtPairs(Pairs{{"Platform", "windows"}}), ServerPlatform::windows);
    EXPECT_EQ(ServerPlatform::fromTxtPairs(Pairs{{"platform", std::nullopt}}), std::nullopt);
    EXPECT_EQ(
        ServerPlatform::fromTxtPairs(Pairs{{"txtvers", "1"}, {"platform", "linux"}, {"platform", "mac"}}),
        ServerPlatform::linuxOS);
    EXPECT_EQ(ServerPlatform::fromTxtPairs(Pairs{}), std::nullopt);

    EXPECT_TRUE(ServerPlatform::isTheKey(bytes("Platform")));
    EXPECT_TRUE(ServerPlatform::isTheKey(bytes("PLATFORM")));
    EXPECT_FALSE(ServerPlatform::isTheKey(bytes("platforms")));
    EXPECT_FALSE(ServerPlatform::isTheKey(bytes("plat")));
    // This has the length of the key and differs in one character. In ASCII @ comes right before
    // A, so a fold of upper to lower case must not reach it.
    EXPECT_FALSE(ServerPlatform::isTheKey(bytes("pl@tform")));
}
