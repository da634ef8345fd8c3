/*
 * Takes one PasswordFileStore through the life of a real file in a temporary folder: absent,
 * written, too widely readable, emptied and removed. The steps build on each other, so their order
 * matters.
 */
#include "password/KeyringAnswer.h"
#include "password/PasswordFileStore.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace quenmire::password;
using namespace quenmire::password::ServerPasswordRule;

namespace {

TEST(PasswordFileStore, KeepsThePasswordInAnOwnerOnlyFile) {
    TestSupport::TemporaryFolder folder;
    const std::string path = folder.path() + "/quenmire/password";
    PasswordFileStore store(path);
    // Neither the file nor its "quenmire" folder exists yet; reading and removing both treat that
    // as normal.
    EXPECT_EQ(store.read(), StoredPassword::absent());
    EXPECT_EQ(store.remove(), std::nullopt);
    // The newline is the control character that is refused.
    EXPECT_EQ(store.write("bad\n"),
              PasswordWrite(PasswordStoreError::refused(ServerPasswordRule::Problem::controlCharacter)));

    EXPECT_EQ(store.write("s3cret"), PasswordWrite(PasswordPlace::inFile(path)));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type, leaving the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(store.read(), StoredPassword::password("s3cret", PasswordPlace::inFile(path)));

    // A file others may read is refused, as a keyring that won't allow it.
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(store.read(),
              StoredPassword::unreadable(StoredPassword::Unreadable::status(KeyringAnswer::refused)));
    ::chmod(path.c_str(), 0600);

    // Truncating keeps the mode at 0600, so the read gets past the permission check and meets the
    // empty content.
    std::ofstream(path, std::ios::trunc) << "";
    EXPECT_EQ(store.read(), StoredPassword::unreadable(
                                StoredPassword::Unreadable::corrupt(ServerPasswordRule::Problem::empty)));

    // Removal works on a file whose content is corrupt, too.
    EXPECT_EQ(store.remove(), std::nullopt);
    EXPECT_EQ(store.read(), StoredPassword::absent());
}

} // namespace
