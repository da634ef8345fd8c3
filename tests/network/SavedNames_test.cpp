/*
 * Tests the path from a file name as sent to a name a folder can hold: cut to its last piece,
 * checked for unsafe characters, shortened to fit, and given a fallback when nothing usable is
 * left. Most tests run a table of names through SavedNames or NameRoom and compare exact results.
 * The expected lengths leave 8 units free for the widest claim suffix, so a limit of 255 gives
 * names of at most 247. The last test repeats the shortening on a real vfat mount made in a child
 * process, which passes its result back through a report file.
 */
#include "network/NameClaim.h"
#include "network/NameRoom.h"
#include "network/SavedNames.h"

#include "OutsideProgram.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quenmire::network;
using TestSupport::TemporaryFolder;

namespace {

// The count is of pieces, not bytes: repeated(han, 82) is 246 bytes long because that piece takes
// 3. Zero times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// As the receiver names files: the folder's own limits, no Windows rules.
std::string savedName(const std::string& sent, const std::string& folder) {
    return SavedNames::safeName(sent, SavedNames::nameFits(folder));
}

// The limit is captured by value, so the returned test stays valid after this call. It sets
// nothing aside for a claim suffix, unlike NameRoom::fits: atMost(16) accepts a name of exactly 16
// bytes.
SavedNames::FitTest atMost(std::size_t bytes) {
    return [bytes](const std::string& name) { return name.size() <= bytes; };
}

// A line of /proc/filesystems ends in a tab and the name, with or without "nodev" before it.
// Matching the tab too makes the whole name count, not just its ending. A file that cannot be
// opened yields no lines and so false.
bool kernelHas(const std::string& fileSystem) {
    std::ifstream known("/proc/filesystems");
    std::string line;
    while (std::getline(known, line)) {
        if (line.ends_with("\t" + fileSystem)) return true;
    }
    return false;
}

// Why a vfat image cannot be mounted here, or nothing when it can be tried.
std::optional<std::string> whyNoVfat() {
    // The first obstacle found is the one reported, so the shell is started only once the two
    // cheaper checks have passed.
    if (geteuid() != 0)
        return "mounting a vfat image needs root: vfat cannot be mounted inside a user namespace";
    if (!kernelHas("vfat")) return "this kernel has no vfat file system";
    if (TestSupport::runShell("command -v mkfs.vfat").status != 0)
        return "mkfs.vfat (dosfstools) is not installed";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices";
    return std::nullopt;
}

// In a child process with a mount namespace of its own, mounts a fresh vfat
// image on a folder, saves a file there as the receiver does, and reports
// one line: "saved <name>" or "failed: <why>", or "skip: <why>" when the
// image could not be mounted. The mount goes with the child's namespace.
std::string saveOnVfat(const TemporaryFolder& work, const std::string& sent) {
    // All three paths lie in the caller's work folder. The function can run again on the same
    // folder, since create_directory accepts one that already exists.
    const std::string image = work / "fat.img";
    const std::string mounted = work / "mnt";
    const std::string report = work / "report";
    std::filesystem::create_directory(mounted);
    // truncate gives the image its size without writing 4 MB of data, and && keeps mkfs.vfat from
    // running when that failed.
    std::string make = "truncate -s 4M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1";
    if (TestSupport::runShell(make).status != 0) return "skip: could not make a vfat image";

    pid_t child = fork();
    if (child == 0) {
        // A group of its own, so that the deadline below reaches the mount
        // it runs too.
        setpgid(0, 0);
        // The temporary stream is destroyed at the end of its statement, which puts the line in
        // the report before the process ends. _exit then runs no destructors or exit handlers, so
        // the child neither cleans up its copies of the test's objects nor goes on to run the
        // remaining tests.
        auto finish = [&](const std::string& line, int status) {
            std::ofstream(report) << line;
            _exit(status);
        };
        if (unshare(CLONE_NEWNS) != 0) finish("skip: no mount namespace", 0);
        // A new mount namespace can still share mount events with the one it was copied from.
        // Making everything below "/" private first keeps the vfat mount from showing up outside
        // the child.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            finish("skip: no private mounts", 0);
        // The utf8 option makes vfat take and return names as UTF-8, which the case with CJK
        // characters needs in order to compare equal.
        std::string attach = "mount -o loop,utf8 '" + image + "' '" + mounted + "' 2>/dev/null";
        if (std::system(attach.c_str()) != 0) finish("skip: the vfat image could not be mounted", 0);
        try {
            std::string part = mounted + "/.part";
            // The stream closes at the end of this statement, so the content is in the part file
            // before claimName is given it.
            std::ofstream(part) << "new";
            // The fit test is made after the mount, so that it measures the vfat file system and
            // not the folder beneath it.
            std::string saved = SavedNames::safeName(sent, SavedNames::nameFits(mounted));
            std::string path = NameClaim::claimName(saved, part, mounted);
            std::ifstream read(path);
            std::stringstream content;
            content << read.rdbuf();
            // Reading the content back shows that the returned path holds the part file's data and
            // is more than a reserved, empty name.
            if (content.str() != "new") finish("failed: the saved file holds \"" + content.str() + "\"", 0);
            finish("saved " + std::filesystem::path(path).filename().string(), 0);
        } catch (const std::exception& error) {
            finish(std::string("failed: ") + error.what(), 0);
        }
    }
    // Parent and child both set the group, because either may run first. Whichever does, the group
    // exists before the deadline is set on it.
    setpgid(child, child);
    {
        // The deadline has to exist before reap() starts to wait, and the block ends it once the
        // child has been collected.
        TestSupport::ProcessDeadline deadline(child, TestSupport::outsideProgramLimit,
                                              TestSupport::ProcessDeadline::Reach::group);
        TestSupport::reap(child);
    }
    std::ifstream read(report);
    std::string line;
    std::getline(read, line);
    // A child killed before it could report leaves no line, and that counts as a failure rather
    // than a skip.
    return line.empty() ? "failed: the child reported nothing" : line;
}

} // namespace

// Both kinds of slash separate pieces, and one at the end is dropped before the last piece is
// taken. A control or direction character costs the whole name, extension included: "a\tb.txt"
// becomes "dropped-file", not "dropped-file.txt". Characters that only Windows forbids stay.
TEST(SavedNames, KeepsOnlyASafeLastPiece) {
    TemporaryFolder folder;
    // Only a transfer part name with a UUID in the middle loses its leading dot; with "notes" in
    // the same place the name is kept as sent.
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    struct Case {
        std::string sent;
        std::string saved;
    };
    const Case cases[] = {
        {"../../etc/passwd", "passwd"},
        {"C:\\Temp\\report.pdf", "report.pdf"},
        {"photos/", "photos"},
        {"/", "dropped-file"},
        {"", "dropped-file"},
        {".", "dropped-file"},
        {"..", "dropped-file"},
        {"dir/..", "dropped-file"},
        {"a\tb.txt", "dropped-file"},
        {"line\nbreak", "dropped-file"},
        {"del\x7F", "dropped-file"},
        {"next\xC2\x85line", "dropped-file"},        // U+0085
        {"evil\xE2\x80\xAEtxt.exe", "dropped-file"}, // U+202E
        {"iso\xE2\x81\xA6late", "dropped-file"},     // U+2066
        {"a:b?.txt", "a:b?.txt"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {".bashrc", ".bashrc"},
        {".quenmire-transfer-" + uuid + ".part", "quenmire-transfer-" + uuid + ".part"},
        {".quenmire-transfer-notes.part", ".quenmire-transfer-notes.part"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(savedName(c.sent, folder.path()), c.saved) << c.sent;
}

TEST(SavedNames, FitsLongNamesToTheFolderInBytes) {
    TemporaryFolder folder;
    // Each expected length below is worked out from a limit of 255 bytes, so the test stops at
    // once where the folder has another.
    ASSERT_EQ(pathconf(folder.path().c_str(), _PC_NAME_MAX), 255);
    struct Case {
        std::string sent;
        std::string saved;
    };
    const std::string han = "\xE6\xBC\xA2"; // 3 bytes
    // Three emoji of 4 bytes and two joiners of 3 bytes are seen as one character. With ".png" and
    // the suffix, 13 of them take 234 + 4 + 8 = 246 bytes, while a 14th would make 264.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 18 bytes
    const Case cases[] = {
        // 243 + ".txt" + the widest claim suffix (8) = 255.
        {repeated("a", 300) + ".txt", repeated("a", 243) + ".txt"},
        {repeated("a", 300), repeated("a", 247)},
        // 120 CJK characters are 360 bytes; 82 of them (246 bytes) fit.
        {repeated(han, 120), repeated(han, 82)},
        {repeated(han, 120) + ".pdf", repeated(han, 81) + ".pdf"},
        // A character is never split, even one of several code points.
        {repeated(family, 20) + ".png", repeated(family, 13) + ".png"},
        // An extension of 17 characters or one with a space is cut like a stem,
        // and the dots and spaces the cut leaves at the end go.
        {repeated("a", 246) + "." + repeated("b", 17), repeated("a", 246)},
        {repeated("a", 246) + ". " + repeated("b", 5), repeated("a", 246)},
    };
    for (const auto& c : cases) {
        std::string saved = savedName(c.sent, folder.path());
        EXPECT_EQ(saved, c.saved) << c.sent.size() << " bytes sent";
        // Checks the folder's own rule as well, which adds the suffix to the name before
        // comparing.
        EXPECT_TRUE(NameRoom::of(folder.path()).fits(saved));
    }
}

TEST(SavedNames, FallsBackWhenNotEvenOneCharacterFits) {
    // Returns the name unchanged, so that the results below show the cutting alone.
    auto keep = [](const std::string& name) { return name; };
    EXPECT_EQ(SavedNames::fitted("xxxxxxxxxxxxxxxxxxxxxx.txt", atMost(16), keep, false), "xxxxxxxxxxxx.txt");
    // Even "a.txt" has 5 bytes and is refused here, so no shortened stem can keep its extension
    // and the fallback name takes the stem's place.
    auto onlyTheFallback = [](const std::string& name) {
        return name == "dropped-file.txt" || name.size() <= 4;
    };
    EXPECT_EQ(SavedNames::fitted("abcdefgh.txt", onlyTheFallback, keep, false), "dropped-file.txt");
    // The extension fills all 16 bytes by itself and leaves no room for a stem. The fallback with
    // that extension would need 28, so it is used without one.
    EXPECT_EQ(SavedNames::fitted("abcdefgh.abcdefghijklmno", atMost(16), keep, false), "dropped-file");
}

TEST(SavedNames, CountsTheNameLimitInTheFolderUnits) {
    // The name may take 20 UTF-16 units, and the empty last value means that the path sets no
    // limit.
    NameRoom utf16{NameRoom::Unit::utf16, 20, NameRoom::Unit::utf8, std::nullopt};
    const std::string emoji = "\U0001F600a";
    // The emoji lies outside the basic plane: 2 UTF-16 units or 4 UTF-8 bytes, plus 1 for the "a".
    EXPECT_EQ(NameRoom::length(emoji, NameRoom::Unit::utf16), 3);
    EXPECT_EQ(NameRoom::length(emoji, NameRoom::Unit::utf8), 5);
    EXPECT_TRUE(utf16.fits(repeated("\xE6\xBC\xA2", 12))); // 12 units + 8
    EXPECT_FALSE(utf16.fits(repeated("\xE6\xBC\xA2", 13)));
    // Here the path decides: 12 + 8 bytes just fill its 20, although the name limit of 255 is far
    // off.
    NameRoom shortPath{NameRoom::Unit::utf8, 255, NameRoom::Unit::utf8, 20};
    EXPECT_TRUE(shortPath.fits(repeated("a", 12)));
    EXPECT_FALSE(shortPath.fits(repeated("a", 13)));
}

// FAT and exFAT answer 1530 (255 characters of up to 6 bytes) for the
// longest name, while they hold at most 255 UTF-16 units: a name must fit
// both, or the file could not be renamed into place.
TEST(SavedNames, HoldsEveryNameTo255UTF16UnitsWhateverTheFolderReports) {
    NameRoom fat{NameRoom::Unit::utf8, 1530, NameRoom::Unit::utf8, std::nullopt};
    const std::string han = "\xE6\xBC\xA2";
    struct Case {
        std::string name;
        bool fits;
    };
    // With the suffix of 8, 247 units reach exactly 255. All the refused names are well under 1530
    // bytes, so it is the unit limit that turns them down: 124 emoji take 248 + 8 = 256 units.
    const Case cases[] = {
        {repeated("a", 247), true},           {repeated("a", 248), false},
        {repeated(han, 247), true},                                                // 741 bytes, 247 units
        {repeated(han, 248), false},          {repeated("\U0001F600", 123), true}, // two units each: 246
        {repeated("\U0001F600", 124), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fat.fits(c.name), c.fits) << NameRoom::length(c.name, NameRoom::Unit::utf16) << " units";

    auto fits = [fat](const std::string& name) { return fat.fits(name); };
    EXPECT_EQ(SavedNames::safeName(repeated("a", 300) + ".txt", fits), repeated("a", 243) + ".txt");
}

TEST(SavedNames, LeavesRoomForTheFolderPath) {
    TemporaryFolder folder;
    std::string deep = folder.path();
    // Each pass adds 201 bytes. From 3900 bytes on, at most 4095 - 3900 - 1 = 194 remain for a
    // name, so the path sets the limit and not the 255 for one name.
    while (deep.size() < 3900)
        deep += '/' + repeated("d", 200);
    std::filesystem::create_directories(deep);
    NameRoom room = NameRoom::of(deep);
    ASSERT_TRUE(room.pathRoom);
    // Linux allows 4096 bytes for a path including its final zero byte; the other 1 is the slash
    // before the name.
    EXPECT_EQ(*room.pathRoom, 4095 - static_cast<std::int64_t>(deep.size()) - 1);
    std::string saved = savedName(repeated("a", 300) + ".txt", deep);
    EXPECT_EQ(static_cast<std::int64_t>(saved.size()), std::min<std::int64_t>(247, *room.pathRoom - 8));
}

TEST(SavedNames, SplitsStemAndExtension) {
    struct Case {
        std::string name;
        std::string stem;
        std::string ext;
    };
    // The last dot splits the name, and the extension keeps it, so stem and extension joined
    // always give the name back. A leading dot, a final dot, a space after the dot or more than 16
    // characters means no extension.
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar", ".gz"},
        {"photo.jpg", "photo", ".jpg"},
        {".bashrc", ".bashrc", ""},
        {"notes", "notes", ""},
        {"notes.", "notes.", ""},
        {"a.b c", "a.b c", ""},
        {"x." + repeated("e", 16), "x", '.' + repeated("e", 16)},
        {"x." + repeated("e", 17), "x." + repeated("e", 17), ""},
        {"x.\xE6\xBC\xA2\xE6\xBC\xA2", "x", ".\xE6\xBC\xA2\xE6\xBC\xA2"}, // counted in characters, not bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedNames::stemAndExtension(c.name, 16), std::make_pair(c.stem, c.ext)) << c.name;
}

TEST(SavedNames, UnhidesNamesOnlyInTheHomeFolder) {
    TemporaryFolder home;
    TemporaryFolder other;
    std::string linkToHome = other / "home-link";
    std::filesystem::create_directory_symlink(home.path(), linkToHome);
    struct Case {
        std::string name;
        std::string folder;
        std::string saved;
    };
    // The home folder is recognised through a link or with a slash at its end, so the comparison
    // is not one of plain text. All leading dots go, and "..." has nothing left, hence the
    // fallback.
    const Case cases[] = {
        {".bashrc", home.path(), "bashrc"},       {"...notes", home.path(), "notes"},
        {"...", home.path(), "dropped-file"},     {".bashrc", linkToHome, "bashrc"},
        {".bashrc", home.path() + "/", "bashrc"}, {"...notes", other.path(), "...notes"},
        {".bashrc", other.path(), ".bashrc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedNames::unhidden(c.name, c.folder, home.path()), c.saved)
            << c.name << " in " << c.folder;
}

TEST(SavedNames, TellsADirectChild) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "sub");
    std::string link = folder / "link";
    std::filesystem::create_directory_symlink(folder.path(), link);
    struct Case {
        std::string path;
        bool child;
    };
    // The file need not exist, and a link to the folder counts as the folder. "." and ".." are
    // refused as last pieces, even after a backslash, since they name no entry of their own.
    const Case cases[] = {
        {folder / "a.txt", true},      {folder / "not-there-yet", true}, {link + "/a.txt", true},
        {folder / "sub/a.txt", false}, {folder / "..", false},           {folder / ".", false},
        {folder / "a\\..", false},     {folder / "../a.txt", false},     {folder.path(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedNames::isDirectChild(c.path, folder.path()), c.child) << c.path;
}

// vfat answers 1530 for its longest name but keeps 255 UTF-16 units: a long
// name dropped there is saved, shortened, rather than lost.
TEST(SavedNames, SavesALongNameOnVfatShortened) {
    if (auto why = whyNoVfat()) GTEST_SKIP() << *why;
    TemporaryFolder work;
    const std::string han = "\xE6\xBC\xA2";
    struct Case {
        std::string sent;
        std::string saved;
    };
    const Case cases[] = {
        {repeated("a", 300) + ".txt", repeated("a", 243) + ".txt"},
        {repeated(han, 300), repeated(han, 247)},
    };
    for (const Case& c : cases) {
        std::string outcome = saveOnVfat(work, c.sent);
        // GTEST_SKIP returns from the test, so the first skip ends the loop as well. substr(6)
        // drops the "skip: " in front of the reason.
        if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
        EXPECT_EQ(outcome, "saved " + c.saved);
        // The next case then builds its image from nothing and cannot meet a file saved by this
        // one.
        std::filesystem::remove(work / "fat.img");
    }
}
