/*
 * Checks how the folder for dropped files is chosen from the environment and user-dirs.dirs, and
 * which notes explain a setting that was not used. The choice is tested without touching the disk:
 * the test hands in the environment, the home folder, a function that reads the file and one that
 * says whether a folder exists. Small helpers build the expected notes, so their wording is
 * compared in full. The last tests cover the parts that meet real input: lines shown printably,
 * and files and folders read from a temporary folder.
 */
#include "support/XDGUserDirs.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace quenmire::support;
using namespace quenmire::support::XDGUserDirs;

namespace {

namespace Dirs = quenmire::support::XDGUserDirs;
using Dirs::DropFolder;
using Dirs::FileRead;
using Environment = quenmire::support::Environment;
using TestSupport::TemporaryFolder;

const std::string home = "/home/ada";
// Where the file is looked for unless XDG_CONFIG_HOME holds an absolute path; an empty or relative
// value leads back here.
const std::string file = "/home/ada/.config/user-dirs.dirs";

// The expected note for a line that names the desktop folder in a form not accepted. Lines count
// from 1, blank lines and comments included, and shown is the line as it appears after escaping
// and shortening.
std::string passedOver(int number, const std::string& shown, const std::string& in = file) {
    return "passed over line " + std::to_string(number) + " of " + in +
           ", which is not of the form XDG_DESKTOP_DIR=\"$HOME/...\" or XDG_DESKTOP_DIR=\"/...\" "
           "(user-dirs.dirs(5)): " +
           shown;
}

// The expected note when the file names a folder that does not exist. The drop folder is then the
// home folder itself, not Desktop under it.
std::string notThere(const std::string& folder) {
    return file + " names " + folder +
           " as the desktop folder, and it is not there, so dropped files are saved in " + home +
           " -- where xdg-user-dirs-update points a desktop folder that is not there at the next login";
}

// The expected note for a QUENMIRE_FT_DIR that is empty or relative; the choice then goes on as if
// the variable were not set.
std::string notAbsolute(const std::string& value) {
    return "QUENMIRE_FT_DIR is not an absolute path (" + value +
           "), so it is not used: dropped files are never saved in the working directory";
}

// Each case runs the whole choice and compares both the folder and the complete list of notes, so
// a note too many fails as much as a missing one. An absolute QUENMIRE_FT_DIR comes first, then
// the last accepted line of the file, then Desktop under the home folder.
TEST(XDGUserDirs, ChoosesTheDropFolder) {
    // No closing quote: passed over.
    const std::string tabbed =
        "XDG_DESKTOP_DIR=\"$HOME/" + std::string(150, 'a') + "\t" + std::string(126, 'b');
    // 23 characters up to the slash, 150 of a, the tab and 126 of b make 300, well past the 200
    // that a note shows.
    ASSERT_EQ(tabbed.size(), 300U);
    // The limit counts characters of the line before escaping: 173 up to the tab, the tab itself
    // and 26 of b make 200. The tab is then written out as five characters, which do not count
    // against the limit.
    const std::string tabbedShown = tabbed.substr(0, 173) + "\\u{9}" + std::string(26, 'b') + "...";
    struct Case {
        const char* name;
        Environment environment;
        // The contents of user-dirs.dirs; none: there is no such file.
        std::optional<FileRead> read;
        // The folder, then the notes in the order they are given: QUENMIRE_FT_DIR,
        // XDG_CONFIG_HOME, the lines passed over, and last the named folder that is missing.
        DropFolder expected;
    };
    // Wraps plain text as a successful read, to keep it apart from a file that is missing or could
    // not be read.
    const auto contents = [](const std::string& text) { return FileRead{FileRead::Contents{text}}; };
    const Case cases[] = {
        {"QUENMIRE_FT_DIR wins",
         {{"QUENMIRE_FT_DIR", "/srv/drops/"}},
         contents("XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"),
         {"/srv/drops", {}}},
        {"an empty QUENMIRE_FT_DIR is not the working directory",
         {{"QUENMIRE_FT_DIR", ""}},
         std::nullopt,
         {"/home/ada/Desktop", {notAbsolute("")}}},
        {"a relative QUENMIRE_FT_DIR is passed over",
         {{"QUENMIRE_FT_DIR", "drops"}},
         contents("XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"),
         {"/home/ada/Desk", {notAbsolute("drops")}}},
        {"no user-dirs.dirs", {}, std::nullopt, {"/home/ada/Desktop", {}}},
        {"a relative XDG_CONFIG_HOME",
         {{"XDG_CONFIG_HOME", "config"}},
         std::nullopt,
         {"/home/ada/Desktop",
          {"XDG_CONFIG_HOME is not an absolute path (config), so it is not used, as the XDG Base Directory "
           "Specification says: user-dirs.dirs is read from /home/ada/.config"}}},
        {"an empty XDG_CONFIG_HOME",
         {{"XDG_CONFIG_HOME", ""}},
         contents("XDG_DESKTOP_DIR=\"$HOME/Desk\""),
         {"/home/ada/Desk", {}}},
        {"an unreadable file",
         {},
         FileRead{FileRead::Unreadable{"it is larger than 64 KiB"}},
         {"/home/ada/Desktop",
          {"could not read " + file +
           " (it is larger than 64 KiB), so dropped files are saved in /home/ada/Desktop"}}},
        {"$HOME/Schreibtisch",
         {},
         contents("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"),
         {"/home/ada/Schreibtisch", {}}},
        {"$HOME alone", {}, contents("XDG_DESKTOP_DIR=\"$HOME\""), {"/home/ada", {}}},
        {"$HOME and a letter",
         {},
         contents("XDG_DESKTOP_DIR=\"$HOMEx\""),
         {"/home/ada/Desktop", {passedOver(1, "XDG_DESKTOP_DIR=\"$HOMEx\"")}}},
        {"a lone slash, then a letter, then a slash and a letter",
         {},
         contents("XDG_DESKTOP_DIR=\"/\"\nXDG_DESKTOP_DIR=\"Desk\"\nXDG_DESKTOP_DIR=\"/d\""),
         {"/d", {passedOver(1, "XDG_DESKTOP_DIR=\"/\""), passedOver(2, "XDG_DESKTOP_DIR=\"Desk\"")}}},
        {"escapes",
         {},
         contents("XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\$\\`\\\\ \\n\""),
         {"/home/ada/My \"Desk\" $`\\ \\n", {}}},
        {"what fails a line",
         {},
         contents("XDG_DESKTOP_DIR=\"$HOME/$X\"\nXDG_DESKTOP_DIR=\"/`id`\"\nXDG_DESKTOP_DIR=\"/d\" # mine\n"
                  "XDG_DESKTOP_DIR=\"/d\"\r\nXDG_DESKTOP_DIR=\"/d\nXDG_DESKTOP_DIR=\"/d\\\n"
                  " XDG_DESKTOP_DIR=\"/d\"\nXDG_DESKTOP_DIR = \"/d\"\nXDG_DESKTOP_DIR=/d\n"),
         {"/home/ada/Desktop",
          {passedOver(1, "XDG_DESKTOP_DIR=\"$HOME/$X\""), passedOver(2, "XDG_DESKTOP_DIR=\"/`id`\""),
           passedOver(3, "XDG_DESKTOP_DIR=\"/d\" # mine"), passedOver(4, "XDG_DESKTOP_DIR=\"/d\"\\u{d}"),
           passedOver(5, "XDG_DESKTOP_DIR=\"/d"), passedOver(6, "XDG_DESKTOP_DIR=\"/d\\"),
           passedOver(7, " XDG_DESKTOP_DIR=\"/d\""), passedOver(8, "XDG_DESKTOP_DIR = \"/d\""),
           passedOver(9, "XDG_DESKTOP_DIR=/d")}}},
        {"the later line wins",
         {},
         contents("# written by xdg-user-dirs-update\n\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/$Two\"\nXDG_DESKTOP_DIR=\"$HOME/"
                  "Three\"\n"),
         {"/home/ada/Three", {passedOver(5, "XDG_DESKTOP_DIR=\"$HOME/$Two\"")}}},
        {"a comment, and the same indented",
         {},
         contents("#XDG_DESKTOP_DIR=\"$HOME/Old\"\n  #XDG_DESKTOP_DIR=\"$HOME/Old\""),
         {"/home/ada/Desktop", {passedOver(2, "  #XDG_DESKTOP_DIR=\"$HOME/Old\"")}}},
        {"a long line with a tab", {}, contents(tabbed), {"/home/ada/Desktop", {passedOver(1, tabbedShown)}}},
        {"a named folder that is missing",
         {},
         contents("XDG_DESKTOP_DIR=\"$HOME/Gone\""),
         {"/home/ada", {notThere("/home/ada/Gone")}}},
        {"every note in order",
         {{"XDG_CONFIG_HOME", "x"}, {"QUENMIRE_FT_DIR", "y"}},
         contents("XDG_DESKTOP_DIR=\"x\"\nXDG_DESKTOP_DIR=\"/gone\""),
         {"/home/ada",
          {notAbsolute("y"),
           "XDG_CONFIG_HOME is not an absolute path (x), so it is not used, as the XDG Base Directory "
           "Specification says: user-dirs.dirs is read from /home/ada/.config",
           passedOver(1, "XDG_DESKTOP_DIR=\"x\""),
           file + " names /gone as the desktop folder, and it is not there, so dropped files are saved in " +
               home +
               " -- where xdg-user-dirs-update points a desktop folder that is not there at the next "
               "login"}}},
    };
    // The folders that exist for these cases. Neither /home/ada/Desktop nor /srv/drops is among
    // them, yet both are chosen without a note: a missing folder matters only when user-dirs.dirs
    // named it.
    const std::set<std::string> folders = {"/home/ada", "/home/ada/Desk",  "/home/ada/Schreibtisch",
                                           "/d",        "/home/ada/Three", "/home/ada/My \"Desk\" $`\\ \\n"};
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        const auto chosen = Dirs::dropFolder(
            c.environment, home,
            [&](const std::string& path) {
                // Records each path asked for, so that the test can tell where the file was looked
                // for and how often.
                asked.push_back(path);
                // A case without contents stands for a file that is not there, which gives no note
                // of its own, unlike an unreadable one.
                return c.read.value_or(FileRead{FileRead::Missing{}});
            },
            [&](const std::string& path) { return folders.contains(path); });
        EXPECT_EQ(chosen.folder, c.expected.folder) << c.name;
        EXPECT_EQ(chosen.notes, c.expected.notes) << c.name;
        const auto named = c.environment.find("QUENMIRE_FT_DIR");
        // Only an absolute value settles the choice; an empty or relative one does not start with
        // a slash and leaves the file to be read.
        const bool fromVariable = named != c.environment.end() && named->second.starts_with("/");
        // When the variable settles the choice the file is not read at all; otherwise it is read
        // exactly once, from the default place even where XDG_CONFIG_HOME is relative or empty.
        EXPECT_EQ(asked, fromVariable ? std::vector<std::string>{} : std::vector<std::string>{file})
            << c.name;
    }
}

// Complements the table above, where XDG_CONFIG_HOME never holds a usable path: an absolute one
// replaces the .config folder under home.
TEST(XDGUserDirs, ReadsTheFileFromAnAbsoluteConfigurationFolder) {
    std::vector<std::string> asked;
    const auto chosen = Dirs::dropFolder(
        {{"XDG_CONFIG_HOME", "/etc/ada"}}, home,
        [&](const std::string& path) {
            asked.push_back(path);
            return FileRead{FileRead::Missing{}};
        },
        [](const std::string&) { return false; });
    // No folder exists here, yet Desktop is chosen without a note, since no file named it.
    EXPECT_EQ(chosen, (DropFolder{"/home/ada/Desktop", {}}));
    EXPECT_EQ(asked, std::vector<std::string>{"/etc/ada/user-dirs.dirs"});
}

TEST(XDGUserDirs, ShowsLinesPrintably) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\tb\rc\x7f"
         "d",
         "a\\u{9}b\\u{d}c\\u{7f}d"},
        {"\xc2\x85"
         "é€😀",
         "\\u{85}é€😀"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(199, 'x') + "éé", std::string(199, 'x') + "é..."},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Dirs::shown(line), expected) << line;
}

// Writes a file and returns its path. The stream is a temporary that is destroyed at the end of
// its statement, so the bytes are flushed and the file closed before the caller reads it. Binary
// mode keeps them exactly as given.
std::string written(const TemporaryFolder& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
}

// Reads real files, to tell three outcomes apart: contents, a file that is there but cannot be
// used, with the reason, and no file at all.
TEST(XDGUserDirs, ReadsAFileOfAtMost64KiBAsUTF8) {
    TemporaryFolder folder;
    const std::string line = "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    // The line takes 31 bytes, so 65505 of # fill the file to exactly 65536, the largest size
    // still read; one more # below tips it over.
    const std::string exact = line + std::string(65536 - line.size(), '#');
    ::mkdir((folder / "a-folder").c_str(), 0700);
    ::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str());
    const auto exactPath = written(folder, "exact", exact);
    ::symlink(exactPath.c_str(), (folder / "link").c_str());
    // Symbolic links are followed: one to a file gives that file's contents, and one that leads
    // nowhere counts as missing. An empty file is still a successful read, not a missing one.
    const std::pair<std::string, FileRead> cases[] = {
        {exactPath, {FileRead::Contents{exact}}},
        {folder / "link", {FileRead::Contents{exact}}},
        {written(folder, "over", exact + "#"), {FileRead::Unreadable{"it is larger than 64 KiB"}}},
        {written(folder, "latin1", "XDG_DESKTOP_DIR=\"$HOME/B\xfcro\"\n"),
         {FileRead::Unreadable{"it is not UTF-8"}}},
        {folder / "a-folder", {FileRead::Unreadable{"it is not a regular file"}}},
        {folder / "missing", {FileRead::Missing{}}},
        {folder / "dangling", {FileRead::Missing{}}},
        {written(folder, "empty", ""), {FileRead::Contents{""}}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Dirs::read(path), expected) << path;

    // A regular file and a path that does not exist both count as no directory.
    EXPECT_TRUE(Dirs::isDirectory(folder / "a-folder"));
    EXPECT_FALSE(Dirs::isDirectory(exactPath));
    EXPECT_FALSE(Dirs::isDirectory(folder / "missing"));
}

} // namespace
