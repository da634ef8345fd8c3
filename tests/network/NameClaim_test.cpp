/*
 * Checks how a finished part file gets its final name in the drop folder without replacing
 * anything there. claimName tries the wanted name and then numbered ones, moving the file with
 * moveNoReplace, which reports a taken target as false and other failures as an RFBError. The
 * system calls behind the move come in a MoveCalls value, so tests can make a rename or a hard
 * link fail with a chosen errno and force the next way of moving.
 */
#include "network/NameClaim.h"

#include "rfb/RFBError.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <unistd.h>

using namespace quenmire::rfb;
using namespace quenmire::network;
using TestSupport::TemporaryFolder;

namespace {

// Turns the RFBError of an action into its text for comparison. Other exceptions pass through and
// fail the test by themselves.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RFBError& error) {
        return error.description();
    }
    return "";
}

// Makes the rename report the given errno without moving anything, so 0 would claim a success that
// never took place. A linkErrno of 0 leaves the real hard link in use.
NameClaim::MoveCalls answering(int renameErrno, int linkErrno) {
    NameClaim::MoveCalls calls = NameClaim::MoveCalls::system();
    calls.renameExclusive = [renameErrno](const std::string&, const std::string&) { return renameErrno; };
    if (linkErrno != 0)
        calls.hardLink = [linkErrno](const std::string&, const std::string&) { return linkErrno; };
    return calls;
}

} // namespace

TEST(NameClaim, SavesUnderTheFirstFreeNumber) {
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string saved;
    };
    // The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
    // (2).gz". A part after the dot that holds a space, as in "a.b c", is no extension, nor is a
    // name that merely begins with a dot; there the number goes to the end.
    const Case cases[] = {
        {"photo.jpg", {}, "photo.jpg"},
        {"photo.jpg", {"photo.jpg"}, "photo (2).jpg"},
        {"photo.jpg", {"photo.jpg", "photo (2).jpg"}, "photo (3).jpg"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {"notes", {"notes"}, "notes (2)"},
        {"a.b c", {"a.b c"}, "a.b c (2)"},
        {".bashrc", {".bashrc"}, ".bashrc (2)"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        for (const auto& name : c.taken)
            folder.write(name, "old");
        std::string part = folder.write(".part", "new");
        EXPECT_EQ(NameClaim::claimName(c.name, part, folder.path()), folder / c.saved) << c.name;
        EXPECT_EQ(TemporaryFolder::read(folder / c.saved), "new");
        EXPECT_FALSE(std::filesystem::exists(part));
        // The files that held the names before must keep their contents.
        for (const auto& name : c.taken)
            EXPECT_EQ(TemporaryFolder::read(folder / name), "old") << name;
    }
}

TEST(NameClaim, CountsADanglingLinkAsTaken) {
    TemporaryFolder folder;
    // The target doesn't exist, so a check that follows links would call the name free. The link
    // itself has to count.
    ASSERT_EQ(symlink("/nonexistent/target", (folder / "photo.jpg").c_str()), 0);
    std::string part = folder.write(".part", "new");
    EXPECT_EQ(NameClaim::claimName("photo.jpg", part, folder.path()), folder / "photo (2).jpg");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "photo.jpg"));
}

TEST(NameClaim, GivesUpAfterTenThousandNames) {
    TemporaryFolder folder;
    folder.write("photo.jpg");
    // Together with the plain name this takes 10000 names, the last being "photo (10000).jpg".
    for (int n = 2; n <= 10000; ++n)
        folder.write("photo (" + std::to_string(n) + ").jpg");
    std::string part = folder.write(".part", "new");
    EXPECT_EQ(failureOf([&] { NameClaim::claimName("photo.jpg", part, folder.path()); }),
              "no free name for photo.jpg");
    // Giving up must leave the part file, as it is the only copy of the received data.
    EXPECT_EQ(TemporaryFolder::read(part), "new");
}

TEST(NameClaim, NeverClaimsOutsideTheFolder) {
    TemporaryFolder folder;
    std::string part = folder.write(".part", "new");
    EXPECT_EQ(failureOf([&] { NameClaim::claimName("..", part, folder.path()); }),
              "the saved file would be outside the drop folder");
}

TEST(NameClaim, NeverReplacesTheTarget) {
    // Whichever way the file system lets the file be moved.
    struct Case {
        const char* way;
        int renameErrno;
        int linkErrno;
    };
    // Each row leads one step further: EINVAL or ENOSYS from the rename leads to the hard link,
    // and EPERM from the link to the copy.
    const Case cases[] = {
        {"exclusive rename", 0, 0},
        {"hard link", EINVAL, 0},
        {"hard link on an old kernel", ENOSYS, 0},
        {"exclusive copy", EINVAL, EPERM},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        std::string source = folder.write("source", "new");
        std::string taken = folder.write("taken", "old");
        // The first row needs the real rename, because answering with 0 would report success and
        // leave both files where they were.
        NameClaim::MoveCalls calls =
            c.renameErrno == 0 ? NameClaim::MoveCalls::system() : answering(c.renameErrno, c.linkErrno);
        // A taken target is an ordinary answer, not an error, and the source stays whole so that
        // the next name can be tried with it.
        EXPECT_FALSE(NameClaim::moveNoReplace(source, taken, calls)) << c.way;
        EXPECT_EQ(TemporaryFolder::read(source), "new") << c.way;
        EXPECT_EQ(TemporaryFolder::read(taken), "old") << c.way;

        // Uses the same source again, which also shows that the refused attempt left it usable.
        EXPECT_TRUE(NameClaim::moveNoReplace(source, folder / "free", calls)) << c.way;
        EXPECT_FALSE(std::filesystem::exists(source)) << c.way;
        EXPECT_EQ(TemporaryFolder::read(folder / "free"), "new") << c.way;
    }
}

TEST(NameClaim, ReportsARenameThatFails) {
    TemporaryFolder folder;
    std::string source = folder.write("source", "new");
    // The real hard link would succeed here, so the error shows that EACCES ends the move and does
    // not lead to another way.
    EXPECT_EQ(failureOf([&] { NameClaim::moveNoReplace(source, folder / "free", answering(EACCES, 0)); }),
              "rename failed (errno " + std::to_string(EACCES) + ")");
    EXPECT_EQ(failureOf([&] { NameClaim::moveNoReplace(folder / "missing", folder / "free"); }),
              "rename failed (errno " + std::to_string(ENOENT) + ")");
}

// A file system may refuse a name that passed the fitting (one that reports
// a longer limit than it keeps): the name is shortened and tried again, and
// the file is kept.
TEST(NameClaim, ShortensANameTheFileSystemFindsTooLong) {
    TemporaryFolder folder;
    // This name has 6 + 10 + 4 = 20 bytes, exactly the limit set below, so the shortened name
    // meets a taken one.
    folder.write("photo " + std::string(10, 'x') + ".jpg", "old");
    NameClaim::MoveCalls calls = NameClaim::MoveCalls::system();
    std::vector<std::string> tried;
    // Copied before the member is replaced; the new function calls this copy for names short
    // enough.
    auto system = calls.renameExclusive;
    calls.renameExclusive = [&tried, system](const std::string& from, const std::string& to) {
        std::string name = std::filesystem::path(to).filename();
        tried.push_back(name);
        return name.size() > 20 ? ENAMETOOLONG : system(from, to);
    };
    std::string part = folder.write(".part", "new");
    const std::string name = "photo " + std::string(30, 'x') + ".jpg";
    // The wanted name has 6 + 30 + 4 = 40 bytes. At 20 bytes it is taken, and " (2)" would make it
    // 24, so one more x has to go: 6 + 9 + 4 = 19.
    std::string saved = NameClaim::claimName(name, part, folder.path(), calls);
    // "photo xxxxxxxxxx.jpg" (20 bytes) stands there already, and its
    // numbered form is too long again.
    EXPECT_EQ(saved, folder / ("photo " + std::string(9, 'x') + ".jpg"));
    EXPECT_EQ(TemporaryFolder::read(saved), "new");
    EXPECT_FALSE(std::filesystem::exists(part));
    // The full name is tried first, so a name is cut only after the file system has refused it.
    EXPECT_EQ(tried.front(), name);

    // A file system that takes no name at all leaves the part file to its owner.
    calls.renameExclusive = [](const std::string&, const std::string&) { return ENAMETOOLONG; };
    std::string second = folder.write(".part2", "kept");
    EXPECT_EQ(failureOf([&] { NameClaim::claimName("short.txt", second, folder.path(), calls); }),
              "rename failed (errno " + std::to_string(ENAMETOOLONG) + ")");
    EXPECT_EQ(TemporaryFolder::read(second), "kept");
}
