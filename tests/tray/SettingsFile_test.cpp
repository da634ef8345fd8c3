/*
 * Exercises the settings store on real temporary folders, from the text format up to the file on
 * disk. Writes wait inside a SettingsFile until flush() puts them in the file, so tests that check
 * the disk flush first and then read through a second object on the same path. The sharing
 * settings reach the file through three callbacks joined by a small adapter. The last tests work
 * on the parsed text alone, with no file at all.
 */
#include "tray/SettingsFile.h"

#include "tray/StoredSharingSettings.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace {

using namespace quenmire::tray;
using TestSupport::TemporaryFolder;

// Keeps the nine permission bits and drops the file type bits, so a result can be compared with an
// octal mode such as 0600.
std::uint32_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777U;
}

// The three callbacks hold the file by reference, so the file must outlive the returned settings.
StoredSharingSettings over(SettingsFile& file) {
    return StoredSharingSettings([&file](const std::string& key) { return file.value(key); },
                                 [&file](const SettingsChanges& changes) { file.write(changes); },
                                 [&file] { file.flush(); });
}

TEST(SettingsFile, LivesInTheXDGConfigFolder) {
    EXPECT_EQ(SettingsFile::path({}, "/home/ada"), "/home/ada/.config/quenmire/settings");
    EXPECT_EQ(SettingsFile::path({{"XDG_CONFIG_HOME", "/cfg"}}, "/home/ada"), "/cfg/quenmire/settings");
    // A relative XDG_CONFIG_HOME is ignored and the default folder is used, as the XDG rules ask.
    EXPECT_EQ(SettingsFile::path({{"XDG_CONFIG_HOME", "cfg"}}, "/home/ada"),
              "/home/ada/.config/quenmire/settings");
}

TEST(SettingsFile, EveryTypeComesBackAsWritten) {
    TemporaryFolder home;
    const std::string path = home / "config/quenmire/settings";
    // The count is the smallest 64-bit integer, written as a subtraction because
    // 9223372036854775808 does not fit the type before the minus applies. The key NotANumber holds
    // infinity: a real NaN is unequal to itself and would fail the comparison below.
    const std::vector<std::pair<std::string, SettingsValue>> values{
        {"Flag", {true}},
        {"Count", {std::int64_t{-9223372036854775807 - 1}}},
        {"Real", {0.1}},
        {"Huge", {1e300}},
        {"NotANumber", {std::numeric_limits<double>::infinity()}},
        {"Text", {std::string("a=b\\n\nline two\r\xE2\x80\x99")}},
        {"Empty", {std::string()}},
        {"Bytes", {SettingsValue::Data{0, 0xFF, 0x10}}},
    };
    SettingsFile writer(path);
    for (const auto& [key, value] : values)
        writer.write(key, value);
    writer.flush();

    // A fresh object has no writes of its own waiting, so what it returns must have come from the
    // disk.
    SettingsFile reader(path);
    for (const auto& [key, value] : values)
        EXPECT_EQ(reader.value(key), value) << key;
    // The writer had to create both folders, and each one must be closed to other users, not just
    // the innermost.
    EXPECT_EQ(modeOf(path), 0600U);
    EXPECT_EQ(modeOf(home / "config/quenmire"), 0700U);
    EXPECT_EQ(modeOf(home / "config"), 0700U);
}

TEST(SettingsFile, TheSharingSettingsRoundTripAndKeepKeysTheyDoNotOwn) {
    TemporaryFolder home;
    const std::string path = home / "settings";
    home.write(
        "settings",
        "# kept as it stands\nCheckForUpdates=bool:false\nFuture=colour:teal\nRegisteredBuild=string:40\n");
    ::chmod(path.c_str(), 0600);

    SettingsFile file(path);
    auto settings = over(file);
    // The build and path are left unset here, which is why the RegisteredBuild line disappears
    // below. The fraction .25 is exact in binary, so the launch time prints and reads back without
    // rounding.
    SharingAtLogin::Saved record{.sharingWanted = true, .lastLaunch = 1765000000.25, .quickCrashes = 3};
    settings.setSaved(record);

    // The comment, the foreign key and the entry of a type the store does not know keep their
    // places, while the record's new lines follow them.
    EXPECT_EQ(SettingsFile(path).read().printed(),
              "# kept as it stands\nCheckForUpdates=bool:false\nFuture=colour:teal\n"
              "SharingWanted=bool:true\nStartAtLogin=bool:false\nRunUnfinished=bool:false\n"
              "LastLaunch=double:1765000000.25\nQuickCrashes=integer:3\n");
    SettingsFile again(path);
    EXPECT_EQ(over(again).saved(), record);
}

TEST(SettingsFile, OddValuesInTheFileReadAsTheSharingSettingsDefaults) {
    struct Case {
        const char* text;
        SharingAtLogin::Saved expected;
    };
    // A bad value falls back to its own default without spoiling its neighbours. A count of 5000
    // is capped at 1000 and -5 becomes the default, not the nearest limit. Integers and doubles
    // stand in for each other, as does integer 1 for true, but the string 7 is not taken as a
    // number.
    const std::vector<Case> cases{
        {"QuickCrashes=integer:-5\n", {}},
        {"QuickCrashes=integer:5000\n", {.quickCrashes = 1000}},
        {"QuickCrashes=double:7\n", {.quickCrashes = 7}},
        {"QuickCrashes=string:7\n", {}},
        {"LastLaunch=double:nan\nRunUnfinished=integer:1\n", {.runUnfinished = true}},
        {"LastLaunch=double:-inf\nSharingWanted=string:true\n", {}},
        {"LastLaunch=integer:1765000000\nStartAtLogin=bool:maybe\n", {.lastLaunch = 1765000000.0}},
        {"RegisteredBuild=data:3431\nRegisteredPath=string:/opt/q\n", {.registeredPath = "/opt/q"}},
    };
    for (const auto& c : cases) {
        TemporaryFolder home;
        home.write("settings", c.text);
        ::chmod((home / "settings").c_str(), 0600);
        SettingsFile file(home / "settings");
        EXPECT_EQ(over(file).saved(), c.expected) << c.text;
    }
}

TEST(SettingsFile, ReadsSeeWhatAnotherCopyWrote) {
    TemporaryFolder home;
    const std::string path = home / "settings";
    SettingsFile mine(path);
    SettingsFile theirs(path);
    // Reading before the file exists matters: if this object remembered the absence, the read
    // after the other copy's flush would fail.
    EXPECT_EQ(mine.value("SharingWanted"), std::nullopt);
    theirs.write("SharingWanted", SettingsValue{true});
    theirs.flush();
    EXPECT_EQ(mine.value("SharingWanted"), SettingsValue{true});
    // Two writers of different keys both keep theirs.
    mine.write("StartAtLogin", SettingsValue{true});
    // The flush must merge this one key into what is on disk now. Writing out an older picture of
    // the file would drop the other copy's change.
    mine.flush();
    EXPECT_EQ(SettingsFile(path).value("SharingWanted"), SettingsValue{true});
    EXPECT_EQ(SettingsFile(path).value("StartAtLogin"), SettingsValue{true});
}

TEST(SettingsFile, AFileOthersMayWriteIsRefusedAndLeftAlone) {
    struct Case {
        std::uint32_t fileMode;
        std::uint32_t folderMode;
    };
    // Each case opens one write bit group: the file's group, the file's others, the folder's
    // group, the folder's others. A writable folder counts as well, because whoever can write
    // there can replace the file whatever its own mode is.
    for (const Case c : {Case{0620, 0700}, Case{0602, 0700}, Case{0600, 0770}, Case{0600, 0707}}) {
        TemporaryFolder home;
        ::mkdir((home / "quenmire").c_str(), 0700);
        const std::string path = home / "quenmire/settings";
        const std::string text = "AllowAnyAddress=bool:true\n";
        home.write("quenmire/settings", text);
        ::chmod(path.c_str(), c.fileMode);
        ::chmod((home / "quenmire").c_str(), c.folderMode);

        std::vector<std::string> reports;
        SettingsFile file(path, [&](const std::string& line) { reports.push_back(line); });
        EXPECT_EQ(file.value("AllowAnyAddress"), std::nullopt);
        EXPECT_EQ(file.value("AllowAnyAddress"), std::nullopt);
        ASSERT_EQ(reports.size(), 1U) << "reported once, not at every read";
        EXPECT_NE(reports[0].find("other users"), std::string::npos) << reports[0];

        // The write itself is accepted and the refusal comes at the flush, which must leave the
        // text on disk as it was.
        file.write("AllowAnyAddress", SettingsValue{false});
        EXPECT_THROW(file.flush(), SettingsFile::Problem);
        EXPECT_EQ(TemporaryFolder::read(path), text);
    }
}

TEST(SettingsFile, AFailedFlushKeepsItsWritesForTheNextOne) {
    TemporaryFolder home;
    // A plain file stands where the folder has to be, so the folder cannot be made and the flush
    // fails even for a user with full rights.
    home.write("blocker", "a file where the folder should be");
    SettingsFile file(home / "blocker/settings");
    file.write("SharingWanted", SettingsValue{true});
    EXPECT_THROW(file.flush(), SettingsFile::Problem);
    // The value is still answered from the waiting write, since nothing reached the disk.
    EXPECT_EQ(file.value("SharingWanted"), SettingsValue{true});
    // An equals sign separates key from value in the file, so such a key is turned down at once
    // instead of at the flush.
    EXPECT_THROW(file.write("bad=key", SettingsValue{true}), SettingsFile::Problem);
}

TEST(SettingsText, LinesItCannotReadAreKeptAndReadAsAbsent) {
    struct Case {
        const char* line;
        std::optional<SettingsValue> value;
    };
    // The long integer is beyond 9223372036854775807 and 1e400 is beyond the range of a double.
    // Data needs pairs of hex digits, so abc fails by its length and zz by its letters. The type
    // ends at the first colon, which leaves a:b whole as text.
    const std::vector<Case> cases{
        {"K=bool:yes", std::nullopt},
        {"K=integer:12x", std::nullopt},
        {"K=integer:", std::nullopt},
        {"K=integer:99999999999999999999", std::nullopt},
        {"K=double:nan", SettingsValue{std::numeric_limits<double>::quiet_NaN()}},
        {"K=double:1e400", std::nullopt},
        {"K=string:bad\\escape", std::nullopt},
        {"K=data:abc", std::nullopt},
        {"K=data:zz", std::nullopt},
        {"K=3", std::nullopt},
        {"K=string:a:b", SettingsValue{std::string("a:b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto text = SettingsText::parse(std::string(c.line) + "\n");
        auto value = text.value("K");
        // NaN compares unequal to itself, so this case checks the type and then asks isnan.
        if (c.value && std::holds_alternative<double>(c.value->value)) {
            ASSERT_TRUE(value && std::holds_alternative<double>(value->value));
            EXPECT_TRUE(std::isnan(std::get<double>(value->value)));
        } else {
            EXPECT_EQ(value, c.value);
        }
        // Printing gives back the line as it was read, even where the value counts as absent.
        EXPECT_EQ(text.printed(), std::string(c.line) + "\n");
    }
}

TEST(SettingsText, TheLastLineOfAKeyWinsAndASetLeavesOneLine) {
    // The input has no newline at its end, yet the printed text below closes every line with one.
    auto text = SettingsText::parse("A=integer:1\nB=bool:true\nA=integer:2");
    EXPECT_EQ(text.value("A"), SettingsValue{std::int64_t{2}});
    // Both lines of A collapse into one, which stands above B where the first of them was.
    text.set("A", SettingsValue{std::int64_t{3}});
    EXPECT_EQ(text.printed(), "A=integer:3\nB=bool:true\n");
    text.set("B", std::nullopt);
    EXPECT_EQ(text.printed(), "A=integer:3\n");
}

} // namespace
