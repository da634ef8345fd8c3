/*
 * Runs the password set-up dialogue against real descriptors and checks its exit status, its
 * messages and the files it leaves. runThroughPipe() feeds it input that is complete before it
 * starts and collects its output after it ends. TerminalDialogue runs it on a thread behind a
 * pseudo-terminal, where a test must alternate waitFor() and type() and then call finish() before
 * judging the result. Each home is a temporary folder passed in through the environment, so the
 * user's own password is not touched.
 */
#include "password/PasswordSetup.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace quenmire::password;

namespace {

using quenmire::support::Console;
using quenmire::support::Environment;
using TestSupport::TemporaryFolder;
namespace PasswordSetup = quenmire::password::PasswordSetup;

// Returns every byte, including a trailing newline, so the comparisons are exact. A file that
// cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything a descriptor gives until its writers are gone.
std::string drain(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got;
    // Stops at zero, the end of the stream, and at a negative result, an error.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The exit status of the dialogue, with its two output streams kept apart.
struct Outcome {
    int status;
    std::string output;
    std::string errors;
};

// Runs the dialogue with `input` arriving through a pipe, as from
// "echo secret | quenmire-server --setup".
Outcome runThroughPipe(const std::string& input, const Environment& environment) {
    // In each pair, index 0 is the end to read from and index 1 the end to write to.
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    // The whole input is written before anything reads it, so it has to fit in the pipe's buffer
    // or this call would block. The longest input here is 3000 bytes.
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    int status = PasswordSetup::run(Console{in[0], out[1], err[1]}, environment, [] { return std::nullopt; });
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends had to be closed first: while one is open, drain() would wait for more
    // instead of seeing the end.
    Outcome outcome{status, drain(out[0]), drain(err[0])};
    ::close(out[0]);
    ::close(err[0]);
    return outcome;
}

TEST(PasswordSetup, SetsThePasswordFromAPipe) {
    TemporaryFolder home;
    std::string folder = home / ".config/quenmire";
    std::string file = folder + "/password";
    // The folder and an older server.env exist beforehand, so this run also covers cleaning up
    // after an earlier set-up.
    std::filesystem::create_directories(folder);
    { std::ofstream(folder + "/server.env") << "QUENMIRE_VNC_PASSWORD=old\n"; }

    // Only the first line is the password. Its "é" takes two bytes, so the first 8 bytes are "café
    // s3", which is 7 characters.
    Outcome outcome = runThroughPipe("caf\xC3\xA9 s3cret\nsecond line\n", {{"HOME", home.path()}});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    // The file holds the password without the newline that ended the line.
    EXPECT_EQ(readFile(file), "caf\xC3\xA9 s3cret");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_FALSE(std::filesystem::exists(folder + "/server.env"));
    EXPECT_EQ(outcome.output, "The password is set. It is kept in " + file +
                                  ".\nViewers check only the first 7 characters of this password.\nRemoved " +
                                  folder + "/server.env, where an earlier version kept the password.\n");
    EXPECT_EQ(outcome.errors, "");
}

// VNC Authentication checks 8 bytes: a longer password is kept whole, and
// the dialogue says how much of it counts.
TEST(PasswordSetup, SaysHowMuchOfALongerPasswordViewersCheck) {
    // Exactly 8 bytes gives no notice, and 9 bytes does. In the last case é, t, é, a space and à
    // take 2+1+2+1+2 = 8 bytes, so the notice counts 5 characters and the final "t" is left out.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"12345678", ""},
        {"123456789", "Viewers check only the first 8 characters of this password.\n"},
        {"\xC3\xA9t\xC3\xA9 \xC3\xA0t", "Viewers check only the first 5 characters of this password.\n"},
    };
    for (const auto& [password, notice] : cases) {
        TemporaryFolder home;
        const std::string file = home / ".config/quenmire/password";
        Outcome outcome = runThroughPipe(password + "\n", {{"HOME", home.path()}});
        EXPECT_EQ(outcome.status, 0) << password;
        EXPECT_EQ(outcome.output, "The password is set. It is kept in " + file + ".\n" + notice) << password;
        EXPECT_EQ(readFile(file), password) << "kept as typed";
    }
}

TEST(PasswordSetup, RefusesBadInputAndChangesNothing) {
    TemporaryFolder home;
    std::string file = home / ".config/quenmire/password";
    struct Case {
        const char* name;
        std::string input;
        Environment environment;
        std::string errors;
    };
    // The empty-line case shows that a later line is not taken in place of an empty first one. The
    // "no home" case passes an empty environment, so there is no HOME to build the path from.
    const Case cases[] = {
        {"nothing", "", {{"HOME", home.path()}}, "Nothing was changed: the password is empty.\n"},
        {"an empty line",
         "\nsecret\n",
         {{"HOME", home.path()}},
         "Nothing was changed: the password is empty.\n"},
        {"a tab",
         "a\tb\n",
         {{"HOME", home.path()}},
         "Nothing was changed: the password holds a control character (a tab, an arrow key, a second line), "
         "which no viewer can type.\n"},
        {"too long",
         std::string(3000, 'x'),
         {{"HOME", home.path()}},
         "Nothing was changed: the password is longer than 1024 bytes.\n"},
        {"no home",
         "secret\n",
         {},
         "Nothing was changed: cannot tell where the password is kept: HOME is not set, and this user has no "
         "home directory.\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = runThroughPipe(c.input, c.environment);
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_EQ(outcome.output, "") << c.name;
        EXPECT_EQ(outcome.errors, c.errors) << c.name;
        // Not even the folder may be created. The cases share one home, so anything left by one
        // would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(home / ".config")) << c.name;
    }
}

TEST(PasswordSetup, ReportsAnEarlierFileItCannotRemove) {
    TemporaryFolder home;
    std::string xdgFile = home / "xdg/quenmire/server.env";
    // Makes server.env a folder with something in it, which cannot be removed the way a file is.
    std::filesystem::create_directories(xdgFile + "/folder");
    Outcome outcome = runThroughPipe("secret\n", {{"HOME", home.path()}, {"XDG_CONFIG_HOME", home / "xdg"}});
    // A failed clean-up gives status 1 although the new password is already in place.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(readFile(home / ".config/quenmire/password"), "secret") << "the password is set all the same";
    // Compares only the start of the message, since the rest is the system's own reason.
    EXPECT_EQ(outcome.errors.rfind("Could not remove " + xdgFile + ": ", 0), 0U) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("secret\n"), std::string::npos);
}

// An earlier file cannot stand where a part of its path is no folder: there
// is nothing to remove, and the setup did what it was asked.
TEST(PasswordSetup, AnEarlierPlaceThatCannotHoldAFileIsNotAFailure) {
    TemporaryFolder home;
    { std::ofstream(home / "plain") << "x"; }
    const std::string file = home / ".config/quenmire/password";
    // One is a device and the other a plain file, so no path can continue below either of them.
    for (const std::string& config : {std::string("/dev/null"), home / "plain"}) {
        Outcome outcome = runThroughPipe("secret\n", {{"HOME", home.path()}, {"XDG_CONFIG_HOME", config}});
        EXPECT_EQ(outcome.status, 0) << config;
        EXPECT_EQ(outcome.errors, "") << config;
        EXPECT_EQ(outcome.output, "The password is set. It is kept in " + file + ".\n") << config;
    }
}

// A pseudo-terminal with the dialogue running on its far side, as a person
// at a terminal would meet it.
class TerminalDialogue {
  public:
    // The environment is copied into the thread's function, because the parameter is gone once the
    // constructor returns.
    explicit TerminalDialogue(Environment environment) {
        if (::openpty(&controller_, &terminal_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        dialogue_ = std::thread([this, environment] {
            // Input, output and errors share the terminal, so shown() collects prompts, messages
            // and any echo in one text.
            status_ = PasswordSetup::run(Console{terminal_, terminal_, terminal_}, environment,
                                         [] { return std::nullopt; });
        });
    }
    ~TerminalDialogue() {
        // A test that stops at a failed ASSERT never reaches finish(), and destroying a joinable
        // thread would end the process. The descriptors are closed only after the join, as the
        // dialogue uses one of them.
        if (dialogue_.joinable()) dialogue_.join();
        ::close(controller_);
        ::close(terminal_);
    }

    // Reads what the terminal shows until `text` has appeared (or ten
    // seconds pass, so that a broken dialogue fails instead of hanging).
    bool waitFor(const std::string& text) {
        // Searches everything shown so far, so text that arrived with an earlier read is found
        // without waiting, and text split over several reads is still matched.
        while (shown_.find(text) == std::string::npos) {
            pollfd ready{controller_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) != 1) return false;
            char buffer[256];
            ssize_t got = ::read(controller_, buffer, sizeof buffer);
            if (got <= 0) return false;
            shown_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Writes to the controlling side, so the keys pass through the terminal's settings as typed
    // ones do. Returns nothing because ASSERT_EQ needs a void function.
    void type(const std::string& keys) {
        ASSERT_EQ(::write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Call it once, after the last entry: it waits for the dialogue to return, and a second join()
    // would throw.
    int finish() {
        dialogue_.join();
        // Whatever the dialogue wrote last is still waiting to be read.
        pollfd ready{controller_, POLLIN, 0};
        // A zero timeout takes what is there and stops. Reading until the end would hang, because
        // this object still holds the terminal side open.
        while (::poll(&ready, 1, 0) == 1) {
            char buffer[256];
            ssize_t got = ::read(controller_, buffer, sizeof buffer);
            if (got <= 0) break;
            shown_.append(buffer, static_cast<std::size_t>(got));
        }
        // The thread writes this value, so it may be read only after the join above.
        return status_;
    }

    const std::string& shown() const { return shown_; }

    // Works after the dialogue has ended too, since the terminal side stays open until the
    // destructor.
    termios settings() const {
        termios now{};
        ::tcgetattr(terminal_, &now);
        return now;
    }

  private:
    int controller_ = -1;
    int terminal_ = -1;
    int status_ = -1;
    std::string shown_;
    std::thread dialogue_;
};

TEST(PasswordSetup, AsksTwiceOnATerminalWithoutEcho) {
    TemporaryFolder home;
    std::string file = home / ".config/quenmire/password";
    TerminalDialogue terminal({{"HOME", home.path()}});
    // Waiting for each prompt before typing keeps the keys from arriving before the dialogue is
    // ready to read them unseen.
    ASSERT_TRUE(terminal.waitFor("New password for viewers: ")) << terminal.shown();
    terminal.type("hunter2 horse\n");
    ASSERT_TRUE(terminal.waitFor("The same again: ")) << terminal.shown();
    terminal.type("hunter2 horse\n");
    EXPECT_EQ(terminal.finish(), 0) << terminal.shown();

    EXPECT_EQ(readFile(file), "hunter2 horse");
    EXPECT_NE(terminal.shown().find("The password is set. It is kept in " + file + "."), std::string::npos)
        << terminal.shown();
    EXPECT_NE(terminal.shown().find("Viewers check only the first 8 characters of this password."),
              std::string::npos)
        << terminal.shown();
    // Both entries contain this text and no message does, so finding it would mean that the
    // terminal echoed them.
    EXPECT_EQ(terminal.shown().find("hunter2"), std::string::npos)
        << "the password was echoed: " << terminal.shown();
    // Read after finish(), when the dialogue has had its chance to restore the terminal.
    termios after = terminal.settings();
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo is back on";
    EXPECT_TRUE(after.c_lflag & ISIG) << "signals are back on";
}

TEST(PasswordSetup, OnATerminalChangesNothingUnlessBothEntriesAgreeAndPass) {
    struct Case {
        const char* name;
        // One entry for each prompt the dialogue is expected to reach; a single entry means that
        // it ends without asking again.
        std::vector<std::string> entries;
        // Has no newline, as a terminal may show one as a carriage return and a newline.
        std::string reason;
    };
    // "\x03" is the byte for control-C and "\x04" the one for control-D. The first case shows that
    // control-C cancels even after part of a password was typed.
    const Case cases[] = {
        {"different", {"first one\n", "second one\n"}, "Nothing was changed: the two passwords differ."},
        {"control-C at first", {"half\x03"}, "Nothing was changed: no password was given."},
        {"control-C at second", {"secret\n", "\x03"}, "Nothing was changed: no password was given."},
        {"end of input", {"\x04"}, "Nothing was changed: no password was given."},
        {"empty", {"\n"}, "Nothing was changed: the password is empty."},
    };
    for (const auto& c : cases) {
        TemporaryFolder home;
        TerminalDialogue terminal({{"HOME", home.path()}});
        // Two prompts, so a case may have at most two entries.
        const char* prompts[] = {"New password for viewers: ", "The same again: "};
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            ASSERT_TRUE(terminal.waitFor(prompts[i])) << c.name << ": " << terminal.shown();
            terminal.type(c.entries[i]);
        }
        EXPECT_EQ(terminal.finish(), 1) << c.name;
        EXPECT_NE(terminal.shown().find(c.reason), std::string::npos) << c.name << ": " << terminal.shown();
        EXPECT_FALSE(std::filesystem::exists(home / ".config")) << c.name;
        // Echo must come back on the failing and cancelled paths too, or the person's shell would
        // be left typing blind.
        EXPECT_TRUE(terminal.settings().c_lflag & ECHO) << c.name;
    }
}

} // namespace
