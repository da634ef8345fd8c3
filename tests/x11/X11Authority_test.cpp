/*
 * Checks how X authority records are parsed, matched to a display, read from a file and encoded
 * again. The expected bytes come from small helpers that lay a record out by hand, so parser and
 * encoder are each compared with something other than themselves. The table tests give each row
 * either a value or nothing as the right answer and name the failing row in the message. The file
 * test writes real files into a temporary folder, which has to outlive the reads.
 */
#include "x11/X11Authority.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

using namespace quenmire::x11;

namespace {

using quenmire::x11::X11Authority;
using Bytes = X11Authority::Bytes;
using Entry = X11Authority::Entry;
using TestSupport::TemporaryFolder;

constexpr std::uint16_t local = 256;
constexpr std::uint16_t wild = 65535;
constexpr std::uint16_t internet = 0;

Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

// High byte first. The casts keep only the low 16 bits, so a value must be at most 65535 to
// survive: 18, the length of the cookie's protocol name, becomes 00 12, while 65536 would come out
// as 00 00.
void bigEndian(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// One record as the file holds it, written out here by hand.
Bytes record(std::uint16_t family, const Bytes& address, const std::string& number, const std::string& name,
             const Bytes& data) {
    Bytes out;
    bigEndian(out, family);
    // Each of the four fields is preceded by its two-byte length, so a record with nothing in its
    // fields still takes 2 + 4 * 2 = 10 bytes.
    for (const Bytes& field : {address, text(number), text(name), data}) {
        bigEndian(out, field.size());
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

Bytes joined(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const auto& one : records)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

std::string thisHost() {
    char name[256] = {};
    // One byte short of the buffer, which starts out zeroed, so a name cut off by the limit still
    // ends in a null character.
    gethostname(name, sizeof name - 1);
    return name;
}

const std::string cookie = "MIT-MAGIC-COOKIE-1";
const Bytes cookieA(16, 0xA1);
const Bytes cookieB(16, 0xB2);

std::string written(const TemporaryFolder& folder, const std::string& name, const Bytes& bytes) {
    const auto path = folder / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes have been
    // handed to the file before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(X11Authority, ParsesRecordsAndDropsATruncatedTail) {
    const auto first = record(local, text("ada-laptop"), "0", cookie, cookieA);
    const auto second = record(wild, {}, "", "XDM-AUTHORIZATION-1", Bytes(8, 7));
    const auto third = record(local, text("ada-laptop"), "1", cookie, cookieB);
    const Entry firstEntry{local, text("ada-laptop"), text("0"), text(cookie), cookieA};
    const Entry secondEntry{wild, {}, {}, text("XDM-AUTHORIZATION-1"), Bytes(8, 7)};

    EXPECT_EQ(X11Authority::entries(joined({first, second})), (std::vector<Entry>{firstEntry, secondEntry}));
    // Cut anywhere inside the third record, the first two still count.
    const auto whole = joined({first, second, third});
    // The first cut falls exactly at the end of the second record, the last one leaves out a
    // single byte of the third.
    for (std::size_t cut = first.size() + second.size(); cut < whole.size(); ++cut)
        EXPECT_EQ(
            X11Authority::entries(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))),
            (std::vector<Entry>{firstEntry, secondEntry}))
            << cut;
    EXPECT_EQ(X11Authority::entries(whole).size(), 3U);
    EXPECT_TRUE(X11Authority::entries({}).empty());
}

TEST(X11Authority, ChoosesTheFirstCookieForTheLocalDisplay) {
    const Entry wildAny{wild, {}, {}, text(cookie), cookieA};
    const Entry localZero{local, text("ada-laptop"), text("0"), text(cookie), cookieB};
    const Entry otherHost{local, text("bob-desktop"), text("0"), text(cookie), cookieA};
    const Entry otherProtocol{local, text("ada-laptop"), text("0"), text("XDM-AUTHORIZATION-1"), cookieA};
    const Entry onInternet{internet, Bytes{127, 0, 0, 1}, text("0"), text(cookie), cookieA};
    const Entry localOne{local, text("ada-laptop"), text("1"), text(cookie), cookieA};
    struct Case {
        std::vector<Entry> entries;
        std::string display;
        std::optional<Bytes> expected;
    };
    // The first matching entry wins, however exact it is: wildAny before localZero yields cookieA,
    // the reverse order cookieB. Display numbers compare by value, so 01 finds the entry for 1 and
    // 000 the one for 0. The largest signed 64-bit number, 9223372036854775807, still counts as a
    // display, while one more is refused even with a wild entry at hand. A host part other than
    // unix gives nothing, not even for localhost.
    const Case cases[] = {
        {{wildAny, localZero}, ":0", cookieA},
        {{localZero, wildAny}, ":0", cookieB},
        {{otherHost, localZero}, ":0", cookieB},
        {{otherHost}, ":0", std::nullopt},
        {{otherProtocol, localZero}, ":0", cookieB},
        {{otherProtocol}, ":0", std::nullopt},
        {{onInternet, localZero}, ":0", cookieB},
        {{localOne, localZero}, ":0", cookieB},
        {{localOne, localZero}, ":1", cookieA},
        {{localOne}, ":01", cookieA},
        {{localZero}, "unix:0", cookieB},
        {{localZero}, ":0.0", cookieB},
        {{localZero}, ":000", cookieB},
        {{localZero}, "0", std::nullopt},
        {{localZero}, "host:0", std::nullopt},
        {{wildAny}, "localhost:10.0", std::nullopt},
        {{wildAny}, ":", std::nullopt},
        {{wildAny}, ":x", std::nullopt},
        {{wildAny}, ":-1", std::nullopt},
        {{wildAny}, ":9223372036854775807", cookieA},
        {{wildAny}, ":9223372036854775808", std::nullopt},
        {{}, ":0", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chosen = X11Authority::choose(c.entries, c.display, "ada-laptop");
        if (!c.expected) {
            EXPECT_EQ(chosen, std::nullopt) << c.display;
            continue;
        }
        EXPECT_EQ(chosen, (X11Authority{cookie, *c.expected})) << c.display;
    }
}

TEST(X11Authority, ReadsAFileOfAtMost64KiB) {
    TemporaryFolder folder;
    // forDisplay is given no host name, so the record has to carry this machine's own.
    const auto mine = record(local, text(thisHost()), "0", cookie, cookieA);
    // An Internet record that fills the file to `size` bytes.
    const auto filledTo = [&](std::size_t size) {
        // The 10 is what the filler spends on its family and four lengths. With mine at 60 bytes
        // and a size of 65536, its data is 65466 bytes long, which still fits a two-byte length.
        return joined({mine, record(internet, {}, "", "", Bytes(size - mine.size() - 10, 0))});
    };
    const X11Authority expected{cookie, cookieA};
    struct Case {
        const char* name;
        std::string path;
        std::string display;
        bool found;
    };
    ::mkdir((folder / "a-folder").c_str(), 0700);
    const auto exact = written(folder, "exact", filledTo(65536));
    ::symlink(exact.c_str(), (folder / "link").c_str());
    // The matching record stands at the front of the file, so the row with one byte too many shows
    // that the whole file is rejected, not just its tail. The five stray bytes in the cut file
    // begin a record whose address claims nine bytes but has one.
    const Case cases[] = {
        {"exactly 65,536 bytes", exact, ":0", true},
        {"one byte more", written(folder, "over", filledTo(65537)), ":0", false},
        {"through a symbolic link", folder / "link", "unix:0.0", true},
        {"a truncated last record", written(folder, "cut", joined({mine, Bytes{0, 0, 0, 9, 1}})), ":0", true},
        {"a display with a host part", exact, "localhost:0", false},
        {"another display", exact, ":1", false},
        {"a folder", folder / "a-folder", ":0", false},
        {"no file", folder / "missing", ":0", false},
        {"no path", "", ":0", false},
        {"an empty file", written(folder, "empty", {}), ":0", false},
    };
    for (const Case& c : cases) {
        const auto chosen = X11Authority::forDisplay(c.display, c.path);
        if (c.found)
            EXPECT_EQ(chosen, expected) << c.name;
        else
            EXPECT_EQ(chosen, std::nullopt) << c.name;
    }
}

// Where Xlib looks when nobody names a file; an empty variable is as good
// as none.
TEST(X11Authority, FindsTheDefaultFileAsXlibDoes) {
    struct Case {
        const char* name;
        quenmire::support::Environment environment;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"XAUTHORITY first",
         {{"XAUTHORITY", "/run/user/1000/gdm/Xauthority"}, {"HOME", "/home/ada"}},
         "/run/user/1000/gdm/Xauthority"},
        {"an empty XAUTHORITY", {{"XAUTHORITY", ""}, {"HOME", "/home/ada"}}, "/home/ada/.Xauthority"},
        {"HOME alone", {{"HOME", "/home/ada"}}, "/home/ada/.Xauthority"},
        {"both empty", {{"XAUTHORITY", ""}, {"HOME", ""}}, std::nullopt},
        {"neither", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11Authority::defaultFile(c.environment), c.file) << c.name;
}

TEST(X11Authority, EncodesAnEntryAndRefusesAFieldTooLong) {
    const Entry entry{local, text("ada-laptop"), text("0"), text(cookie), cookieA};
    EXPECT_EQ(entry.bytes(), record(local, text("ada-laptop"), "0", cookie, cookieA));
    EXPECT_EQ(X11Authority::entries(entry.bytes()), std::vector<Entry>{entry});

    // 65535 is the most a two-byte length can state. A field one byte longer would wrap to length
    // 0, so encoding has to throw, for the address as well as for the data.
    const Entry longest{wild, {}, {}, text(cookie), Bytes(65535, 1)};
    EXPECT_EQ(X11Authority::entries(longest.bytes()), std::vector<Entry>{longest});
    for (const Entry& tooLong : {Entry{wild, Bytes(65536, 1), {}, text(cookie), cookieA},
                                 Entry{wild, {}, {}, text(cookie), Bytes(65536, 1)}})
        EXPECT_THROW(tooLong.bytes(), X11Authority::Unencodable);
}

} // namespace
