/*
 * Checks where dropped files are saved, and when drops are refused, for combinations of the
 * environment and the home folder in the user database. The choice gets its outside facts through
 * three callables (database home, file reader, folder check), so no case touches the real account
 * or disk.
 */
#include "network/LinuxDropFolder.h"

#include <gtest/gtest.h>

using namespace quenmire::network;

namespace {

using quenmire::network::LinuxDropFolder;
using quenmire::support::XDGUserDirs::FileRead;
using Environment = quenmire::support::Environment;

TEST(LinuxDropFolder, SavesUnderTheHomeFolderOrRefusesEveryDropWithoutOne) {
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string> databaseHome;
        LinuxDropFolder expected;
    };
    // With neither a usable home nor an absolute QUENMIRE_FT_DIR, the result has no folder but
    // carries both a note and a refusal.
    const LinuxDropFolder refused{
        std::nullopt, {LinuxDropFolder::noHomeNote}, LinuxDropFolder::noHomeRefusal, std::nullopt};
    // An absolute HOME wins over the database, which names /home/other in the first case; a
    // relative HOME is passed over in favour of the database.
    const Case cases[] = {
        {"HOME", {{"HOME", "/home/ada"}}, "/home/other", {"/home/ada/Bureau", {}, std::nullopt, "/home/ada"}},
        {"no HOME", {}, "/home/ada", {"/home/ada/Bureau", {}, std::nullopt, "/home/ada"}},
        {"a relative HOME",
         {{"HOME", "ada"}},
         "/home/ada",
         {"/home/ada/Bureau", {}, std::nullopt, "/home/ada"}},
        {"no home at all", {}, std::nullopt, refused},
        {"a relative HOME and no home in the database", {{"HOME", "ada"}}, "", refused},
        {"a relative QUENMIRE_FT_DIR and no home", {{"QUENMIRE_FT_DIR", "drops"}}, std::nullopt, refused},
        {"QUENMIRE_FT_DIR needs no home",
         {{"QUENMIRE_FT_DIR", "/srv/drops"}},
         std::nullopt,
         {"/srv/drops", {}, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto chosen = LinuxDropFolder::choose(
            c.environment, [&] { return c.databaseHome; },
            [](const std::string& path) {
                // Only the configuration below /home/ada has contents, so a wrongly chosen home
                // would not find Bureau. $HOME/Bureau then expands to /home/ada/Bureau, the one
                // folder the last callable accepts.
                return path == "/home/ada/.config/user-dirs.dirs"
                           ? FileRead{FileRead::Contents{"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"}}
                           : FileRead{FileRead::Missing{}};
            },
            [](const std::string& path) { return path == "/home/ada/Bureau"; });
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
}

} // namespace
