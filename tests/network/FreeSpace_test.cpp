/*
 * Checks how free space is measured for a folder that may not exist yet, against what statvfs
 * reports for the same temporary folder.
 */
#include "network/FreeSpace.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/statvfs.h>

using namespace quenmire::network;

TEST(FreeSpace, MeasuresAFolderNotYetThereOnItsNearestAncestor) {
    TestSupport::TemporaryFolder folder;
    struct statvfs volume {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &volume), 0);

    FreeSpace existing = FreeSpace::of(folder.path());
    // None of these three levels exists, so the figures have to come from the temporary folder
    // above them.
    FreeSpace missing = FreeSpace::of(folder / "not/yet/there");
    // f_blocks counts units of f_frsize, and the 64-bit factor keeps the product from wrapping
    // where the fields are narrower.
    EXPECT_EQ(existing.total, std::uint64_t{volume.f_frsize} * volume.f_blocks);
    EXPECT_EQ(missing.total, existing.total);
    EXPECT_GT(missing.available, 0u);
}

TEST(FreeSpace, ReportsAnUnreadableVolume) {
    TestSupport::TemporaryFolder folder;
    std::string file = folder.write("plain");
    try {
        // The parent is a plain file, which gives ENOTDIR; unlike a missing name, that must not
        // fall back to an ancestor.
        FreeSpace::of(file + "/below");
        FAIL() << "a path below a file has no volume to read";
    } catch (const FreeSpace::Unread& error) {
        EXPECT_EQ(error.description(), "errno " + std::to_string(ENOTDIR));
    }
}
