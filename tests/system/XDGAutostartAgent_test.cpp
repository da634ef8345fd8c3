/*
 * Checks the desktop entry that starts the tray at login: how its text is built and quoted, how
 * that text is read back, and how the agent keeps it as a file in the config folder. The text
 * tests pass strings to the static functions, while the agent tests work in temporary folders and
 * look at the file on disk. Commands are also parsed with GLib, so the quoting is judged by a
 * reader other than the agent's own. An entry's status depends on its switches, on its Exec line
 * and, when asked through an agent, on whether the named program can run.
 */
#include "system/XDGAutostartAgent.h"

#include "OutsideProgram.h"
#include "TemporaryFolder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace quenmire::system;

namespace {

using quenmire::system::XDGAutostartAgent;
using quenmire::tray::StartAtLogin::Failure;
using quenmire::tray::StartAtLogin::Status;
using TestSupport::TemporaryFolder;

// The agent derives two things from this: the file name in entryName below and the Icon value of
// the entry. Changing one of the two strings means changing the other.
const std::string identifier = "com.quenmirelabs.viewer.server";
// Where a desktop looks for the agent's entry, within the config folder.
const std::string entryName = "autostart/com.quenmirelabs.viewer.server.desktop";

// The command that a desktop runs for the entry `text`, read the way GLib's
// desktop entries read it: the key file's string, split as a shell would
// without running one, then "%%" made "%".
std::vector<std::string> commandOf(const std::string& text) {
    // The order of decoding matters: the key file's escapes go first, then the shell quoting, then
    // the percent signs. Text that fails to load, has no Exec or does not split leaves the result
    // empty, which no expected command matches.
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> command;
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar** argument = argv; *argument; ++argument) {
                std::string unescaped = *argument;
                // Erasing one sign and searching on from the next position keeps the remaining
                // sign from being paired again. Four percent signs become two, not one.
                for (auto at = unescaped.find("%%"); at != std::string::npos;
                     at = unescaped.find("%%", at + 1))
                    unescaped.erase(at, 1);
                command.push_back(unescaped);
            }
            // The arguments were copied into strings above, so the array can go here. It is only
            // allocated when the split succeeded, whereas g_free below also accepts the null of a
            // missing Exec.
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return command;
}

struct QuotingCase {
    std::string program;
    // The argument exactly as it stands in the file, with its outer quotes and both layers of
    // escaping.
    std::string argument;
};

class XDGAutostartAgentQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(XDGAutostartAgentQuoting, StartsTheProgramAsOneArgumentWhateverItsPathHolds) {
    const auto& [program, argument] = GetParam();
    EXPECT_EQ(XDGAutostartAgent::execArgument(program), argument);
    auto text = XDGAutostartAgent::entryText(program, "Quenmire Server");
    ASSERT_TRUE(text);
    // Exactly three words must come out: a space or a shell character that escaped the quoting
    // would split the path or change it. The env command sets the variable for the program it then
    // starts.
    EXPECT_EQ(commandOf(*text),
              (std::vector<std::string>{"env", "QUENMIRE_SERVER_LAUNCHED_BY=agent", program}));
    EXPECT_EQ(XDGAutostartAgent::programOf(*text), program);
}

// Two layers of escaping add up. For a quote in the path, shell quoting gives a backslash and the
// quote, and the key file then doubles the backslash. One backslash in the path becomes two for
// the shell and four in the file. A newline or tab needs only the key file's escape, and a percent
// sign is doubled. Characters such as the semicolon, tilde and ampersand need no escape inside
// double quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, XDGAutostartAgentQuoting,
    testing::Values(QuotingCase{"/usr/bin/quenmire-tray", R"("/usr/bin/quenmire-tray")"},
                    QuotingCase{"/opt/Quenmire Server/tray", R"("/opt/Quenmire Server/tray")"},
                    QuotingCase{"/opt/a\"b/tray", R"("/opt/a\\"b/tray")"},
                    QuotingCase{"/opt/$(touch x)/`id`/tray", R"("/opt/\\$(touch x)/\\`id\\`/tray")"},
                    QuotingCase{"/opt/a\\b/tray", R"("/opt/a\\\\b/tray")"},
                    QuotingCase{"/opt/100%/%u/tray", R"("/opt/100%%/%%u/tray")"},
                    QuotingCase{"/opt/a\nb\tc/tray", R"("/opt/a\nb\tc/tray")"},
                    QuotingCase{"/opt/x;rm -rf ~ & 'y' | z > w/tray",
                                R"("/opt/x;rm -rf ~ & 'y' | z > w/tray")"}));

// As env's argument, a path with an equals sign would be taken for a variable, and a name without
// a slash would be looked up in PATH. A relative path depends on the folder the session starts in,
// and the bytes ff fe are not valid UTF-8, which a key file requires.
TEST(XDGAutostartAgent, RefusesAProgramPathThatEnvWouldNotRunAsTheProgram) {
    for (const std::string program :
         {"quenmire-tray", "bin/quenmire-tray", "/opt/a=b/quenmire-tray", "/opt/\xff\xfe/quenmire-tray", ""})
        EXPECT_EQ(XDGAutostartAgent::entryText(program, "Quenmire Server"), std::nullopt) << program;
}

struct StatusCase {
    // Becomes part of the test's name through the generator at the end of the instantiation, so it
    // may hold only letters, digits and underscores, and must be unique.
    std::string name;
    std::string text;
    Status status;
};

class XDGAutostartAgentStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(XDGAutostartAgentStatus, ReadsTheEntry) {
    EXPECT_EQ(XDGAutostartAgent::statusOf(GetParam().text), GetParam().status);
}

// The cases below append lines to this text, which relies on it ending with a newline inside the
// [Desktop Entry] group. It has to be defined above them, because constants in one source file are
// initialised in order.
const std::string entry = *XDGAutostartAgent::entryText("/usr/bin/quenmire-tray", "Quenmire Server");

// Either switch, Hidden=true or X-GNOME-Autostart-enabled=false, turns the entry off, with or
// without spaces around the equals sign. Comments and other groups do not count, for the switches
// as for Exec.
INSTANTIATE_TEST_SUITE_P(
    Entries, XDGAutostartAgentStatus,
    testing::Values(
        StatusCase{"AsWritten", entry, Status::enabled()},
        StatusCase{"Hidden", entry + "Hidden=true\n", Status::switchedOff()},
        StatusCase{"NotHidden", entry + "Hidden=false\n", Status::enabled()},
        StatusCase{"SwitchedOffInGnome", entry + "X-GNOME-Autostart-enabled=false\n", Status::switchedOff()},
        StatusCase{"SwitchedOffWithSpaces", entry + "X-GNOME-Autostart-enabled = false\n",
                   Status::switchedOff()},
        StatusCase{"HiddenInACommentOnly", entry + "# Hidden=true\n", Status::enabled()},
        StatusCase{"HiddenInAnotherGroup", entry + "[Desktop Action x]\nExec=x\nHidden=true\n",
                   Status::enabled()},
        StatusCase{"WithoutExec", "[Desktop Entry]\nType=Application\nName=Quenmire Server\n",
                   Status::cannotStart()},
        StatusCase{"ExecOutsideTheGroup", "[Other]\nExec=/usr/bin/quenmire-tray\n", Status::cannotStart()},
        StatusCase{"Empty", "", Status::cannotStart()}),
    [](const testing::TestParamInfo<StatusCase>& named) { return named.param.name; });

TEST(XDGAutostartAgent, FindsTheProgramAnEntryStarts) {
    const std::string group = "[Desktop Entry]\nType=Application\n";
    // Leading env and its assignments are skipped: the second case splits into /usr/bin/env, A=1,
    // B=two words and tray, so the program is tray. An option to env, such as -u, gives no answer
    // instead of a guess, and so does a command that ends after the assignments.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {group + "Exec=/opt/tray --hidden %U\n", "/opt/tray"},
        {group + "Exec=/usr/bin/env A=1 B=\"two words\" tray\n", "tray"},
        {group + "Exec='/opt/100%%/tray'\n", "/opt/100%/tray"},
        {group + "Exec=env -u A /opt/tray\n", std::nullopt},
        {group + "Exec=env A=1\n", std::nullopt},
        {group + "Exec=\"/opt/unclosed\n", std::nullopt},
        {group + "Name=No Exec\n", std::nullopt},
        {"[Other]\nExec=/opt/tray\n", std::nullopt},
    };
    for (const auto& [text, program] : cases)
        EXPECT_EQ(XDGAutostartAgent::programOf(text), program) << text;
}

// An entry that the desktop could not start is no working registration.
TEST(XDGAutostartAgent, ReportsAnEntryWhoseProgramCannotRunAsNotFound) {
    TemporaryFolder config;
    TemporaryFolder programs;
    const std::string runs = programs.write("runs", "#!/bin/sh\n");
    std::filesystem::permissions(runs, std::filesystem::perms::owner_all);
    const std::string plain = programs.write("plain", "#!/bin/sh\n");
    std::filesystem::permissions(plain,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        std::string name;
        std::string text;
        Status status;
    };
    // A folder can carry execute permission too, so that bit alone does not make a program. A bare
    // name is left to the session's PATH and counts as enabled. Being switched off outranks a
    // missing program.
    const std::vector<Case> cases{
        {"a program that runs", *XDGAutostartAgent::entryText(runs, "Quenmire Server"), Status::enabled()},
        {"a program that is gone", *XDGAutostartAgent::entryText(programs / "gone", "Quenmire Server"),
         Status::cannotStart()},
        {"a file that cannot run", *XDGAutostartAgent::entryText(plain, "Quenmire Server"),
         Status::cannotStart()},
        {"a folder", *XDGAutostartAgent::entryText(programs.path(), "Quenmire Server"),
         Status::cannotStart()},
        {"a name for the session's PATH", "[Desktop Entry]\nExec=quenmire-tray\n", Status::enabled()},
        {"switched off, its program gone",
         *XDGAutostartAgent::entryText(programs / "gone", "Quenmire Server") + "Hidden=true\n",
         Status::switchedOff()},
    };
    // The agent's own program can run, yet entries naming another one still give cannotStart: the
    // status follows the program in the entry, not the one the agent was built with.
    XDGAutostartAgent agent(config.path(), identifier, runs, "Quenmire Server");
    std::filesystem::create_directory(config / "autostart");
    for (const auto& c : cases) {
        config.write(entryName, c.text);
        EXPECT_EQ(agent.status(), c.status) << c.name;
    }
    EXPECT_FALSE(agent.startsWhenRegistered()) << "an entry starts the program at the next login";
}

TEST(XDGAutostartAgent, RegistersAndUnregistersThroughTheEntry) {
    TemporaryFolder config;
    // A program that runs, in a folder whose name needs quoting.
    TemporaryFolder install;
    std::filesystem::create_directory(install / "Quenmire Server");
    const std::string program = install.write("Quenmire Server/quenmire-tray", "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    XDGAutostartAgent agent(config.path(), identifier, program, "Quenmire Server");
    const std::string entryPath = config / entryName;
    EXPECT_EQ(agent.status(), Status::notRegistered());

    // The config folder is still empty here, so registering also has to create the autostart
    // folder.
    EXPECT_EQ(agent.registerEntry(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_regular_file(entryPath)) << "the entry is where the desktop looks";
    EXPECT_EQ(agent.status(), Status::enabled());
    EXPECT_EQ(commandOf(TemporaryFolder::read(entryPath)),
              (std::vector<std::string>{"env", "QUENMIRE_SERVER_LAUNCHED_BY=agent", program}));
    // The struct keyword is needed because the function stat has the same name.
    struct stat status {};
    ASSERT_EQ(stat(entryPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Switched off in the desktop's settings, then on again from the panel.
    config.write(entryName, entry + "Hidden=true\n");
    EXPECT_EQ(agent.status(), Status::switchedOff());
    // Registering must replace the whole entry. If the old text were kept, its Hidden line would
    // still switch the agent off.
    EXPECT_EQ(agent.registerEntry(), std::nullopt);
    EXPECT_EQ(agent.status(), Status::enabled());

    EXPECT_EQ(agent.unregister(), std::nullopt);
    EXPECT_EQ(agent.status(), Status::notRegistered());
    // Nothing to remove counts as removed, as the asynchronous form says.
    EXPECT_EQ(agent.unregister(), std::nullopt);
    // The outer optional tells whether the callback ran, the inner one whether it was given a
    // failure. The check right after the call requires the callback to run before unregister
    // returns.
    std::optional<std::optional<Failure>> completed;
    agent.unregister([&](std::optional<Failure> failure) { completed.emplace(failure); });
    ASSERT_TRUE(completed);
    EXPECT_EQ(*completed, std::nullopt);
}

TEST(XDGAutostartAgent, WritesAValidEntryThatCarriesTheIcon) {
    TemporaryFolder config;
    // The test puts no program at this path, because it looks at the text written and never asks
    // for the status.
    XDGAutostartAgent agent(config.path(), identifier, "/opt/Quenmire Server/quenmire-tray",
                            "Quenmire Server");
    ASSERT_EQ(agent.registerEntry(), std::nullopt);
    const std::string text = TemporaryFolder::read(config / entryName);
    // The newlines on both sides make this match a whole line, not the tail of another key or a
    // longer value.
    EXPECT_NE(text.find("\nIcon=com.quenmirelabs.viewer.server\n"), std::string::npos) << text;
    // The desktop's own checker, as a desktop reads the entry.
    const auto check = TestSupport::runProgram({"desktop-file-validate", config / entryName});
    EXPECT_EQ(check.status, 0) << text << check.output;
}

// What may stand at the entry's path that is no entry: each is an entry
// that cannot be read, at once, without hanging or growing the tray.
TEST(XDGAutostartAgent, ReadsNothingButASmallRegularFileAtTheEntry) {
    struct Case {
        std::string name;
        // Returns nothing because ASSERT_EQ leaves its function with a plain return. A failure
        // there ends the lambda, not the test.
        std::function<void(const std::string& path)> make;
    };
    // Opening a FIFO to read normally waits for a writer, and /dev/zero never comes to an end. The
    // large file begins with a valid entry and is then extended with zeros to 300 times 1,048,576
    // bytes, so a good beginning must not be enough.
    const std::vector<Case> cases{
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a file of 300 MB",
         [](const std::string& path) {
             std::ofstream(path) << entry;
             std::filesystem::resize_file(path, 300u << 20);
         }},
    };
    for (const auto& [name, make] : cases) {
        // Each case needs a fresh folder, since creating a FIFO, link or folder requires the path
        // to be free.
        TemporaryFolder config;
        XDGAutostartAgent agent(config.path(), identifier, "/usr/bin/quenmire-tray", "Quenmire Server");
        std::filesystem::create_directory(config / "autostart");
        make(config / entryName);
        EXPECT_EQ(agent.status(), Status::cannotStart()) << name;
    }
}

TEST(XDGAutostartAgent, FindsTheRunningProgram) {
    auto program = XDGAutostartAgent::runningProgram();
    ASSERT_TRUE(program);
    // This is the name of the test executable itself, so renaming that target breaks the check.
    EXPECT_TRUE(program->ends_with("/system_tray_tests")) << *program;
    // The path is already absolute and free of symbolic links, so resolving it again changes
    // nothing.
    EXPECT_EQ(std::filesystem::canonical(*program), std::filesystem::path(*program));
}

TEST(XDGAutostartAgent, ReportsWhatStopsItFromWritingTheEntry) {
    TemporaryFolder config;
    XDGAutostartAgent refused(config.path(), identifier, "/opt/a=b/quenmire-tray", "Quenmire Server");
    EXPECT_EQ(refused.registerEntry(), Failure::unsafeProgramPath());
    // The path is refused before anything is created on disk.
    EXPECT_FALSE(std::filesystem::exists(config / "autostart"));

    // The autostart folder's place is taken by a file.
    config.write("autostart", "");
    XDGAutostartAgent blocked(config.path(), identifier, "/usr/bin/quenmire-tray", "Quenmire Server");
    EXPECT_EQ(blocked.registerEntry(), Failure::fileError(EEXIST));
    // A file in the folder's place is not the same as having no entry: the lookup below it fails,
    // and that reads as an entry that cannot start, not as notRegistered.
    EXPECT_EQ(blocked.status(), Status::cannotStart());
}

} // namespace
