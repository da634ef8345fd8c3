/*
 * Runs the password file functions on real files in a temporary folder: where the file lies, what
 * load() accepts, what store() writes and what forServer() decides when a server starts. Many
 * tests walk a table of cases, prepare what a case needs and compare a returned value or a thrown
 * Problem. forServer() brings the parts together: from the environment, the password file and the
 * places used earlier it gives a password, none, or a StartProblem, whose wording has a test of
 * its own.
 */
#include "password/ServerPasswordFile.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmire::password;
using namespace quenmire::password::ServerPasswordFile;

namespace quenmire::password::ServerPasswordFile {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stand in the
// namespace of the types they print. They make a failed comparison show the problem's own
// description.
void PrintTo(const Problem& problem, std::ostream* out) {
    *out << problem.description();
}
void PrintTo(const StartProblem& problem, std::ostream* out) {
    *out << problem.description();
}
} // namespace quenmire::password::ServerPasswordFile

namespace {

namespace File = quenmire::password::ServerPasswordFile;
using File::Problem;
using File::StartProblem;
using quenmire::support::Environment;
using Rule = quenmire::password::ServerPasswordRule::Problem;
using TestSupport::TemporaryFolder;

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    { std::ofstream(path, std::ios::binary) << bytes; }
    // The mode is set after writing, as the umask affects what a new file gets and an ordinary
    // user could not open a 0400 file for writing. On failure ASSERT_EQ leaves just this helper,
    // not the calling test.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type and keeps the permission bits together with set-uid, set-gid
    // and sticky, so a stray special bit fails the comparison too.
    return status.st_mode & 07777;
}

// Finds no home for the user, so the outcome rests on the environment a case gives and not on the
// account running the tests.
quenmire::support::HomeLookup noDatabaseHome() {
    return [] { return std::optional<std::string>(); };
}

TEST(ServerPasswordFile, FindsTheFolderFromHomeOrThePasswordDatabase) {
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string> databaseHome;
        std::optional<std::string> folder;
    };
    // An absolute HOME wins over the database. One that is relative, empty or unset falls back to
    // the database entry, which must be absolute as well, or there is no folder. A slash at the
    // end is not doubled: "/" gives "/.config/quenmire".
    const Case cases[] = {
        {"HOME", {{"HOME", "/home/u"}}, "/db", "/home/u/.config/quenmire"},
        {"HOME with a slash", {{"HOME", "/home/u/"}}, std::nullopt, "/home/u/.config/quenmire"},
        {"HOME is the root", {{"HOME", "/"}}, std::nullopt, "/.config/quenmire"},
        {"relative HOME", {{"HOME", "relative/dir"}}, "/db/u", "/db/u/.config/quenmire"},
        {"empty HOME", {{"HOME", ""}}, "/db/u", "/db/u/.config/quenmire"},
        {"no HOME", {}, "/db/u", "/db/u/.config/quenmire"},
        {"no HOME, no entry", {}, std::nullopt, std::nullopt},
        {"no HOME, relative entry", {}, "db/u", std::nullopt},
    };
    for (const auto& c : cases) {
        auto home = [&] { return c.databaseHome; };
        EXPECT_EQ(File::directory(c.environment, home), c.folder) << c.name;
        auto expectedPath = c.folder ? std::optional<std::string>(*c.folder + "/password") : std::nullopt;
        EXPECT_EQ(File::path(c.environment, home), expectedPath) << c.name;
    }
}

TEST(ServerPasswordFile, ListsWhereEarlierVersionsKeptThePassword) {
    struct Case {
        const char* name;
        Environment environment;
        std::vector<std::string> paths;
    };
    // The place under HOME comes first, then the one under XDG_CONFIG_HOME. An XDG folder of
    // /h/.config leads to the same file, which is listed once; a relative one is skipped, and an
    // absolute one counts even without a home.
    const Case cases[] = {
        {"home only", {{"HOME", "/h"}}, {"/h/.config/quenmire/server.env"}},
        {"XDG elsewhere",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}},
         {"/h/.config/quenmire/server.env", "/x/quenmire/server.env"}},
        {"XDG with a slash",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x/"}},
         {"/h/.config/quenmire/server.env", "/x/quenmire/server.env"}},
        {"XDG the same",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/h/.config"}},
         {"/h/.config/quenmire/server.env"}},
        {"XDG relative", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "x"}}, {"/h/.config/quenmire/server.env"}},
        {"XDG without a home", {{"XDG_CONFIG_HOME", "/x"}}, {"/x/quenmire/server.env"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(File::earlierPaths(c.environment, noDatabaseHome()), c.paths) << c.name;
}

TEST(ServerPasswordFile, LoadsOnlyAPrivateRegularFileOfThisUser) {
    TemporaryFolder home;
    std::string file = home / "password";
    std::string big(1024, 'x');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::variant<std::optional<std::string>, Problem> expected;
    };
    // The size limit applies to the password without its line break: 1024 bytes plus "\r\n" load,
    // 1025 do not. Access for group or others is refused, while 0400 passes. The pipe has no
    // writer, so a plain blocking open would hang the test.
    const Case cases[] = {
        {"missing", [] {}, std::optional<std::string>()},
        {"plain", [&] { writeFile(file, "secret"); }, std::optional<std::string>("secret")},
        {"line feed", [&] { writeFile(file, "secret\n"); }, std::optional<std::string>("secret")},
        {"1024 bytes and a line break", [&] { writeFile(file, big + "\r\n"); },
         std::optional<std::string>(big)},
        {"1025 bytes", [&] { writeFile(file, big + "x"); }, Problem(Rule::tooLong)},
        {"a long file", [&] { writeFile(file, std::string(5000, 'x')); }, Problem(Rule::tooLong)},
        {"empty", [&] { writeFile(file, ""); }, Problem(Rule::empty)},
        {"two lines", [&] { writeFile(file, "a\nb\n"); }, Problem(Rule::controlCharacter)},
        {"Latin-1", [&] { writeFile(file, "caf\xE9"); }, Problem(Rule::notUTF8)},
        {"read-only", [&] { writeFile(file, "secret", 0400); }, std::optional<std::string>("secret")},
        {"group-readable", [&] { writeFile(file, "secret", 0640); }, Problem(Problem::Exposed{file, 0640})},
        {"other-writable", [&] { writeFile(file, "secret", 0602); }, Problem(Problem::Exposed{file, 0602})},
        {"a directory", [&] { std::filesystem::create_directory(file); }, Problem(Problem::NotAFile{file})},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, Problem(Problem::NotAFile{file})},
        {"a link to a private file",
         [&] {
             // Links are followed and the checks fall on the target, which writeFile leaves at
             // 0600 here. The next case shows that a folder behind a link is refused like a folder
             // itself.
             writeFile(home / "target", "linked");
             std::filesystem::create_symlink(home / "target", file);
         },
         std::optional<std::string>("linked")},
        {"a link to a directory",
         [&] {
             std::filesystem::create_directory(home / "target");
             std::filesystem::create_symlink(home / "target", file);
         },
         Problem(Problem::NotAFile{file})},
        {"a dangling link", [&] { std::filesystem::create_symlink(home / "nothing", file); },
         std::optional<std::string>()},
    };
    for (const auto& c : cases) {
        // remove_all deletes a link and not what it points to, so the target needs a removal of
        // its own before the next case builds another.
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(home / "target");
        c.make();
        try {
            // load() returns an optional or throws a Problem. Wrapping both in the variant type of
            // expected lets one table hold both outcomes, and an outcome of the wrong kind fails
            // as unequal under the case's name.
            EXPECT_EQ(decltype(c.expected)(File::load(file)), c.expected) << c.name;
        } catch (const Problem& problem) {
            EXPECT_EQ(decltype(c.expected)(problem), c.expected) << c.name << ": " << problem.description();
        }
    }
}

TEST(ServerPasswordFile, ExplainsAnExposedFileAndAnUnreadablePath) {
    TemporaryFolder home;
    std::string file = home / "password";
    writeFile(file, "secret", 0640);
    try {
        File::load(file);
        FAIL() << "an exposed file was loaded";
    } catch (const Problem& problem) {
        EXPECT_EQ(problem.description(), file +
                                             " can be read or written by other users (mode 640): "
                                             "make it yours alone with: chmod 600 " +
                                             file);
    }

    // A missing file counts as no password, but a path that runs through a regular file gives
    // ENOTDIR and is reported as unreadable.
    std::string underAFile = file + "/password";
    try {
        File::load(underAFile);
        FAIL() << "a path under a file was loaded";
    } catch (const Problem& problem) {
        EXPECT_EQ(problem, Problem(Problem::Unreadable{underAFile, std::strerror(ENOTDIR)}));
        EXPECT_EQ(problem.description(), underAFile + " cannot be read: " + std::strerror(ENOTDIR));
    }
}

TEST(ServerPasswordFile, RefusesAFileOfAnotherOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TemporaryFolder home;
    std::string file = home / "password";
    writeFile(file, "secret");
    // The mode stays 0600, so the owner is the sole reason to refuse; root could read the file
    // whatever its mode.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    try {
        File::load(file);
        FAIL() << "another user's file was loaded";
    } catch (const Problem& problem) {
        EXPECT_EQ(problem, Problem(Problem::NotYours{file, 65534}));
        EXPECT_EQ(problem.description(), file + " belongs to uid 65534, not to this user (uid 0)");
    }
}

TEST(ServerPasswordFile, StoresExactlyThePasswordPrivatelyAndAtomically) {
    TemporaryFolder home;
    std::string folder = home / ".config/quenmire";
    std::string file = folder + "/password";

    // The folders do not exist yet: store() makes both .config and quenmire with mode 0700. The
    // bytes go in without a line feed, and load() gives them back unchanged.
    File::store("caf\xC3\xA9 secret", file);
    EXPECT_EQ(readFile(file), "caf\xC3\xA9 secret");
    EXPECT_EQ(modeOf(file), 0600U);
    EXPECT_EQ(modeOf(home / ".config"), 0700U);
    EXPECT_EQ(modeOf(folder), 0700U);
    EXPECT_EQ(File::load(file), "caf\xC3\xA9 secret");

    // A replacement goes over an exposed file and leaves nothing beside it.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // The folder gets a mode other than the 0700 of a new one, so the check below can tell leaving
    // it alone from setting it again. The file, in contrast, goes from 0644 back to 0600.
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    File::store("second", file);
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600U);
    EXPECT_EQ(modeOf(folder), 0750U) << "an existing folder keeps its permissions";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"password"});
}

TEST(ServerPasswordFile, RefusesToStoreWithoutTouchingAnything) {
    TemporaryFolder home;
    std::string file = home / "new/password";
    struct Case {
        const char* name;
        std::string password;
        std::string path;
        Problem expected;
    };
    // A line break that load() would strip is refused here, so what is stored is exactly what was
    // given. The path must be absolute and end in a file name, which "/dir/" does not.
    const Case cases[] = {
        {"trailing line feed", "secret\n", file, Problem(Rule::controlCharacter)},
        {"trailing line break", "secret\r\n", file, Problem(Rule::controlCharacter)},
        {"empty", "", file, Problem(Rule::empty)},
        {"not UTF-8", "\xFF", file, Problem(Rule::notUTF8)},
        {"too long", std::string(1025, 'x'), file, Problem(Rule::tooLong)},
        {"relative", "secret", "password",
         Problem(Problem::Unwritable{"password", "not the absolute path of a file"})},
        {"a folder", "secret", "/dir/",
         Problem(Problem::Unwritable{"/dir/", "not the absolute path of a file"})},
        {"nothing", "secret", "", Problem(Problem::Unwritable{"", "not the absolute path of a file"})},
    };
    for (const auto& c : cases) {
        try {
            File::store(c.password, c.path);
            ADD_FAILURE() << c.name << ": stored";
        } catch (const Problem& problem) {
            EXPECT_EQ(problem, c.expected) << c.name << ": " << problem.description();
        }
        // The check is on the folder, not the file, because the password must be judged before
        // store() creates the folders leading to it.
        EXPECT_FALSE(File::somethingAt(home / "new")) << c.name;
    }
}

TEST(ServerPasswordFile, ReportsAFailedWriteAndLeavesNoTemporaryFile) {
    TemporaryFolder home;
    writeFile(home / "plain", "x");
    try {
        // The Problem carries the folder that was wanted, plain/sub, while its reason names the
        // level where mkdir failed. A folder that already exists is fine, as in the replacement
        // test, but a file in its place is not.
        File::store("secret", home / "plain/sub/password");
        FAIL() << "stored under a file";
    } catch (const Problem& problem) {
        // "plain" exists but is no folder: its own mkdir is the one that failed.
        EXPECT_EQ(problem,
                  Problem(Problem::Unwritable{home / "plain/sub",
                                              "mkdir " + (home / "plain") + ": " + std::strerror(EEXIST)}));
    }

    // A folder in the file's place makes the final rename fail.
    std::filesystem::create_directories(home / "q/password/inside");
    // The failure comes at the last step, when the temporary file has already been written and has
    // to be removed again; the listing at the end checks that.
    try {
        File::store("secret", home / "q/password");
        FAIL() << "stored over a folder";
    } catch (const Problem& problem) {
        ASSERT_TRUE(std::holds_alternative<Problem::Unwritable>(problem.value()));
        // rfind with position 0 tests for a prefix; the system's error text after it is left
        // unchecked. The ASSERT above comes first because std::get throws on another alternative.
        EXPECT_EQ(std::get<Problem::Unwritable>(problem.value()).reason.rfind("rename: ", 0), 0U)
            << problem.description();
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home / "q"))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"password"});
}

TEST(ServerPasswordFile, DecidesWhatTheServerStartsWith) {
    TemporaryFolder home;
    std::string folder = home / ".config/quenmire";
    std::string file = folder + "/password";
    std::string xdg = home / "xdg";
    Environment environment{{"HOME", home.path()}};
    Environment withVariable{{"HOME", home.path()}, {"QUENMIRE_VNC_PASSWORD", ""}};
    // XDG_CONFIG_HOME affects just the search for an earlier file; the password's own path stays
    // under HOME in these cases.
    Environment withXDG{{"HOME", home.path()}, {"XDG_CONFIG_HOME", xdg}};
    using Start = File::ForServer;
    struct Case {
        const char* name;
        std::function<void()> make;
        Environment environment;
        Start expected;
    };
    // The cases fix the order of the checks. The variable stops the start even with a good file or
    // with no home, then a missing home does, then a fault in the file. An earlier server.env
    // matters when there is no password file and is passed over beside a good one. The flag in
    // EnvironmentVariable tells whether server.env was found.
    const Case cases[] = {
        {"nothing anywhere", [] {}, environment, std::optional<std::string>()},
        {"a password", [&] { writeFile(file, "secret\n"); }, environment,
         std::optional<std::string>("secret")},
        {"the variable, even empty, before a good file", [&] { writeFile(file, "secret"); }, withVariable,
         StartProblem{StartProblem::EnvironmentVariable{file, false}}},
        {"the variable after an upgrade", [&] { writeFile(folder + "/server.env", "X=1"); }, withVariable,
         StartProblem{StartProblem::EnvironmentVariable{file, true}}},
        {"the variable without a home",
         [] {},
         {{"QUENMIRE_VNC_PASSWORD", "ignored"}},
         StartProblem{StartProblem::EnvironmentVariable{std::nullopt, false}}},
        {"no home", [] {}, {}, StartProblem{StartProblem::Nowhere{}}},
        {"an empty file", [&] { writeFile(file, ""); }, environment,
         StartProblem{StartProblem::File{file, Problem(Rule::empty)}}},
        {"an exposed file", [&] { writeFile(file, "secret", 0644); }, environment,
         StartProblem{StartProblem::File{file, Problem(Problem::Exposed{file, 0644})}}},
        {"only the earlier file", [&] { writeFile(folder + "/server.env", "X=1"); }, withXDG,
         StartProblem{StartProblem::OnlyEarlier{folder + "/server.env", file}}},
        {"only the earlier file under XDG", [&] { writeFile(xdg + "/quenmire/server.env", "X=1"); }, withXDG,
         StartProblem{StartProblem::OnlyEarlier{xdg + "/quenmire/server.env", file}}},
        {"the earlier file beside a password",
         [&] {
             writeFile(file, "secret");
             writeFile(folder + "/server.env", "X=1");
         },
         environment, std::optional<std::string>("secret")},
    };
    for (const auto& c : cases) {
        // A password or server.env left from the case before would change the answer, so both
        // trees go first.
        std::filesystem::remove_all(home / ".config");
        std::filesystem::remove_all(xdg);
        c.make();
        EXPECT_EQ(File::forServer(c.environment, noDatabaseHome()), c.expected) << c.name;
    }
}

TEST(ServerPasswordFile, WordsEveryStartProblem) {
    Problem exposed(Problem::Exposed{"/h/p", 0604});
    struct Case {
        StartProblem problem;
        std::string text;
    };
    // The texts are compared whole; neighbouring literals join into one string, so their breaks
    // mean nothing. A rule problem does not name its file, so ", in /h/p" and the setup command
    // are added. Exposed, NotAFile and Unwritable name the path themselves and are shown as they
    // are. With no path known, the text falls back to ~/.config/quenmire/password.
    const Case cases[] = {
        {{StartProblem::EnvironmentVariable{"/h/p", false}},
         "QUENMIRE_VNC_PASSWORD is set, and on Linux the password is not taken from the environment. Set it "
         "with: "
         "quenmire-server --setup (it is kept in /h/p), and unset the variable (for the service: systemctl "
         "--user "
         "unset-environment QUENMIRE_VNC_PASSWORD, or the drop-in that sets it)"},
        {{StartProblem::EnvironmentVariable{std::nullopt, true}},
         "QUENMIRE_VNC_PASSWORD is set, and on Linux the password is not taken from the environment. Set it "
         "with: "
         "quenmire-server --setup (it is kept in ~/.config/quenmire/password). If this is the user service, "
         "it is "
         "still running the unit installed before an upgrade, which hands that file over: run "
         "quenmire-server "
         "--setup (it removes server.env), then systemctl --user daemon-reload"},
        {{StartProblem::File{"/h/p", Problem(Rule::empty)}},
         "the password is empty, in /h/p. Set it again with: quenmire-server --setup"},
        {{StartProblem::File{"/h/p", Problem(Rule::controlCharacter)}},
         "the password holds a control character (a tab, an arrow key, a second line), which no viewer can "
         "type, "
         "in /h/p. Set it again with: quenmire-server --setup"},
        {{StartProblem::File{"/h/p", Problem(Rule::notUTF8)}},
         "the password is not UTF-8 text, in /h/p. Set it again with: quenmire-server --setup"},
        {{StartProblem::File{"/h/p", Problem(Rule::tooLong)}},
         "the password is longer than 1024 bytes, in /h/p. Set it again with: quenmire-server --setup"},
        {{StartProblem::File{"/h/p", exposed}},
         "/h/p can be read or written by other users (mode 604): make it yours alone with: chmod 600 /h/p"},
        {{StartProblem::File{"/h/p", Problem(Problem::NotAFile{"/h/p"})}}, "/h/p is not a regular file"},
        {{StartProblem::File{"/h/p", Problem(Problem::Unwritable{"/h/p", "why"})}},
         "/h/p cannot be written: why"},
        {{StartProblem::OnlyEarlier{"/h/server.env", "/h/p"}},
         "/h/server.env holds this server's password as an earlier version kept it, and is no longer read, "
         "so the "
         "server would have no password, and let no one in. Set the password again with: quenmire-server "
         "--setup "
         "(it is kept in /h/p from now on, and --setup removes that file)"},
        {{StartProblem::Nowhere{}},
         "cannot tell where the password is kept: HOME is not set, and this user has no home directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.problem.description(), c.text);
    EXPECT_STREQ(exposed.what(), exposed.description().c_str());
}

TEST(ServerPasswordFile, ReadsOneBoundedLine) {
    struct Case {
        const char* name;
        std::string input;
        std::string line;
        std::string rest;
    };
    // readLine() keeps the line feed and returns at most 1027 bytes. 1026 bytes and a line feed
    // just fit. Of the 5000 the first 1027 are returned and the other 3973 are dropped with the
    // line feed, so the next call starts at "z" and not inside the old line.
    const Case cases[] = {
        {"a line", "abc\ndef", "abc\n", "def"},
        {"a line break", "abc\r\nx", "abc\r\n", "x"},
        {"no line feed", "abc", "abc", ""},
        {"nothing", "", "", ""},
        {"an empty line", "\nabc", "\n", "abc"},
        {"1026 bytes and a line feed", std::string(1026, 'x') + "\nz", std::string(1026, 'x') + "\n", "z"},
        {"an overlong line", std::string(5000, 'x') + "\nz", std::string(1027, 'x'), "z"},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The input is written whole before anything reads it, so it must fit the pipe's buffer or
        // the write would block; the longest here is 5002 bytes. Closing the write end then gives
        // the reader an end of input, which ends a line that has no line feed.
        ASSERT_EQ(::write(ends[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(ends[1]);
        auto line = File::readLine(ends[0]);
        EXPECT_EQ(std::string(line.begin(), line.end()), c.line) << c.name;
        // A second call on the same descriptor shows that the first took nothing beyond its line
        // feed.
        auto rest = File::readLine(ends[0]);
        EXPECT_EQ(std::string(rest.begin(), rest.end()), c.rest) << c.name;
        ::close(ends[0]);
    }
}

} // namespace
