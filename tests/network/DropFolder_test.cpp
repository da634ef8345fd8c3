/*
 * Checks how part files are named and how old ones are cleared from a drop folder. The clean-up
 * runs on real temporary folders against a fixed "now", with modification times set by hand, so
 * that ages are exact to the second. Each time is set after the last write to its entry, since
 * writing would renew it.
 */
#include "network/DropFolder.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmire::network;
using namespace quenmire::support;
using TestSupport::TemporaryFolder;

namespace {

constexpr const char* uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

std::string partName(const std::string& middle) {
    return ".quenmire-transfer-" + middle + ".part";
}

// Sets the modification time of `path` itself (a link is not followed).
void setModified(const std::string& path, double seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    // A failed assertion returns from this helper only; the calling test carries on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

TEST(DropFolder, RecognisesPartNames) {
    struct Case {
        std::string name;
        bool isPart;
    };
    // Hexadecimal digits count in either case. The refused names each miss something: a
    // well-formed UUID, the leading dot, the suffix, or everything.
    const Case cases[] = {
        {partName(uuid), true},
        {partName("0f8fad5b-d9cb-469f-a165-70867728950e"), true},
        {partName("x"), false},
        {partName("notes"), false},
        {partName("0F8FAD5B-D9CB-469F-A165-70867728950"), false},  // one digit short
        {partName("0F8FAD5BxD9CB-469F-A165-70867728950E"), false}, // no hyphen
        {partName("0F8FAD5B-D9CB-469F-A165-70867728950G"), false},
        {std::string("quenmire-transfer-") + uuid + ".part", false},
        {std::string(".quenmire-transfer-") + uuid, false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropFolder::isPartName(c.name), c.isPart) << c.name;
}

TEST(DropFolder, MakesFreshUpperCaseVersion4PartNames) {
    // Fills each requested byte with 0xAB, which makes the expected name predictable.
    auto zeros = [](std::size_t count) { return std::vector<std::uint8_t>(count, 0xAB); };
    std::string name = DropFolder::freshPartName(zeros);
    // The version digit replaces the high half of the seventh byte, so AB becomes 4B. The ninth
    // byte stays AB, as its top bits are already the 10 that the UUID variant asks for.
    EXPECT_EQ(name, ".quenmire-transfer-ABABABAB-ABAB-4BAB-ABAB-ABABABABABAB.part");
    EXPECT_TRUE(DropFolder::isPartName(name));
    EXPECT_NE(DropFolder::freshPartName(), DropFolder::freshPartName());

    auto failing = [](std::size_t) -> std::vector<std::uint8_t> {
        throw quenmire::support::RandomBytesError("no entropy");
    };
    // An error from the random source reaches the caller instead of yielding a name.
    EXPECT_THROW(DropFolder::freshPartName(failing), quenmire::support::RandomBytesError);
}

TEST(DropFolder, RemovesOnlyPartFilesOlderThanAnHour) {
    TemporaryFolder folder;
    const double now = 1'700'000'000;
    std::string keptAtTheHour = folder.write(partName("11111111-1111-4111-8111-111111111111"));
    std::string stale = folder.write(partName("22222222-2222-4222-8222-222222222222"));
    std::string fresh = folder.write(partName("33333333-3333-4333-8333-333333333333"));
    std::string notAPart = folder.write(partName("x"));
    std::string ordinary = folder.write("report.pdf");
    std::string staleFolder = folder / partName("44444444-4444-4444-8444-444444444444");
    std::filesystem::create_directory(staleFolder);
    // Content makes the folder one that a plain rmdir would refuse, so its removal has to be
    // recursive.
    folder.write(partName("44444444-4444-4444-8444-444444444444") + "/inside");

    // The limit is strict: an age of exactly 3600 seconds is kept, and 3601 is removed.
    setModified(keptAtTheHour, now - 3600);
    setModified(stale, now - 3601);
    setModified(fresh, now - 10);
    // Far past the hour, yet kept: age counts only together with a full part name.
    setModified(notAPart, now - 100000);
    setModified(ordinary, now - 100000);
    setModified(staleFolder, now - 100000);

    DropFolder::removeOrphanedParts(folder.path(), now);

    EXPECT_TRUE(std::filesystem::exists(keptAtTheHour));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(notAPart));
    EXPECT_TRUE(std::filesystem::exists(ordinary));
    EXPECT_FALSE(std::filesystem::exists(staleFolder));
}

TEST(DropFolder, RemovesAStaleLinkAndNeverWhatItPointsTo) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const double now = 1'700'000'000;
    std::string precious = elsewhere.write("precious", "keep me");
    std::string link = folder / partName(uuid);
    ASSERT_EQ(symlink(precious.c_str(), link.c_str()), 0);
    setModified(precious, now); // the target is new; the link itself is old
    // Two hours old, so the link is stale by its own time. Judged by its target's time, it would
    // be kept.
    setModified(link, now - 7200);

    DropFolder::removeOrphanedParts(folder.path(), now);

    // is_symlink looks at the link itself, whereas exists would follow it to the target.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TemporaryFolder::read(precious), "keep me");
}

TEST(DropFolder, IgnoresAFolderThatIsNotThere) {
    // Passes as long as no exception escapes for the missing folder.
    DropFolder::removeOrphanedParts("/nonexistent/quenmire/drop", 1'700'000'000);
}
