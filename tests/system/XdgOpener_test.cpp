/*
 * Starts real programs through the opener under test and checks what reached them and what was
 * reported. A script made by the fixture leaves its evidence in a temporary folder and ends with a
 * status other than zero, because the report of that status is what tells a test that the program
 * has ended. Tests therefore wait with `eventually` before they read the script's files. A refused
 * address or a program that cannot be started is reported before `open` returns, so those outcomes
 * are compared at once.
 */
#include "system/XdgOpener.h"

#include "Eventually.h"
#include "LinesAppLog.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/stat.h>

using namespace quenmire::system;

namespace {

using LinuxTests::LinesAppLog;
using quenmire::system::XdgOpener;
using TestSupport::eventually;
using TestSupport::TemporaryFolder;

// An opener of the test's own in a folder of its own: a shell script whose
// `body` writes what it was given beside it, ending with the number of its
// arguments as its status, which the opener under test logs.
struct FakeOpener {
    // `end` is separate from `body` so that a script in another language can replace the shell's
    // `exit $#`.
    explicit FakeOpener(const std::string& body, const std::string& interpreter = "/bin/sh",
                        const std::string& end = "exit $#")
        : program(folder.write("opener", "#!" + interpreter + "\n" + body + "\n" + end + "\n")) {
        // The kernel runs a `#!` script directly only when its execute bit is set.
        chmod(program.c_str(), 0755);
    }

    // The order of the members matters: `program` is written into `folder`, and `opener` is built
    // from `log` and `program`. Destruction runs the other way, so the opener goes first.
    TemporaryFolder folder;
    const std::string program;
    std::shared_ptr<LinesAppLog> log = std::make_shared<LinesAppLog>();
    XdgOpener opener{log, program};
};

class XdgOpenerAddress : public testing::TestWithParam<std::string> {};

TEST_P(XdgOpenerAddress, ReachesTheOpenerAsItsOneArgument) {
    // `printf '%s'` adds no newline, so the file can be compared with the address byte for byte.
    FakeOpener fake(R"(printf '%s' "$1" > "$(dirname "$0")/argument")");
    const std::string& address = GetParam();
    fake.opener.open(address);
    // The script writes its file before it exits, so once the exit is logged the file is complete.
    ASSERT_TRUE(eventually([&] { return fake.log->lines->count(fake.program + " could not open ") == 1; }));
    // Status 1 is the argument count: an address split at its space, as in `Quenmire
    // Server/Guide.html`, would end with status 2.
    EXPECT_EQ(fake.log->lines->all(), std::vector<std::string>{fake.program + " could not open " + address +
                                                               ": it ended with status 1"});
    EXPECT_EQ(TemporaryFolder::read(fake.folder / "argument"), address);
}

// Spaces, `;`, `&`, `|`, `$()`, backquotes, quotes and a newline would all change or split the
// address if a shell read it on the way.
INSTANTIATE_TEST_SUITE_P(Addresses, XdgOpenerAddress,
                         testing::Values("https://quenmirelabs.com/download",
                                         "x-settings://privacy?a=1&b=2|c",
                                         "file:///home/someone/Quenmire Server/Guide.html", "a;touch pwned",
                                         "$(touch pwned)", "`touch pwned`", "'single' \"double\"", "a\nb"));

TEST(XdgOpener, RefusesWhatTheOpenerWouldTakeForAnOption) {
    FakeOpener fake(R"(touch "$(dirname "$0")/ran")");
    for (const std::string address : {"-h", "--help", ""})
        fake.opener.open(address);
    EXPECT_EQ(
        fake.log->lines->all(),
        (std::vector<std::string>{"not opening \"-h\": an address must not be empty or start with '-'",
                                  "not opening \"--help\": an address must not be empty or start with '-'",
                                  "not opening \"\": an address must not be empty or start with '-'"}));
    EXPECT_FALSE(std::filesystem::exists(fake.folder / "ran"));
}

// The application blocks SIGTERM and ignores SIGPIPE; a program it starts
// must not inherit either.
TEST(XdgOpener, StartsTheOpenerWithTheSignalsAProgramExpects) {
    // Not a shell: the shell unblocks every signal as it starts.
    TemporaryFolder out;
    // `/proc/self/status` is awk's own, so it shows what the started program inherited. The body
    // leaves the BEGIN block open and `exit 1 }` closes it; the status of 1 makes the opener log
    // the end that the test waits for.
    FakeOpener fake("BEGIN { while ((getline line < \"/proc/self/status\") > 0) if (line ~ /^Sig(Blk|Ign):/) "
                    "print line > \"" +
                        out / "signals" + "\"",
                    "/usr/bin/awk -f", "exit 1 }");
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t previousMask;
    // A blocked signal mask and ignored signals both pass through fork and exec, so `open` has to
    // be called on this thread while both are in force.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &terminate, &previousMask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe {};
    sigaction(SIGPIPE, &ignore, &previousPipe);
    fake.opener.open("https://quenmirelabs.com");
    // The SIGPIPE disposition belongs to the whole process, so it is put back before anything can
    // end the test early.
    sigaction(SIGPIPE, &previousPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_TRUE(eventually([&] { return fake.log->lines->count(fake.program) == 1; }));
    const std::string signals = TemporaryFolder::read(out / "signals");
    // Parses the hexadecimal mask after `name:`. A missing line gives all bits set, so the checks
    // below fail instead of passing on no evidence.
    auto mask = [&](const std::string& name) {
        auto at = signals.find(name + ":");
        return at == std::string::npos ? ~0ull
                                       : std::stoull(signals.substr(at + name.size() + 1), nullptr, 16);
    };
    // Signal n is bit n - 1: SIGTERM, 15, is 0x4000 and SIGPIPE, 13, is 0x1000.
    EXPECT_EQ(mask("SigBlk") & (1ull << (SIGTERM - 1)), 0u) << signals;
    EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << signals;
}

TEST(XdgOpener, LogsAnOpenerThatCannotBeStarted) {
    auto log = std::make_shared<LinesAppLog>();
    XdgOpener opener(log, "no-such-opener-anywhere");
    opener.open("https://quenmirelabs.com");
    EXPECT_EQ(log->lines->all(),
              std::vector<std::string>{"could not start no-such-opener-anywhere to open "
                                       "https://quenmirelabs.com: No such file or directory"});
}

// The panel says why the guide did not open: xdg-open ends with a status of
// its own when neither it nor the browser it started could open it.
TEST(XdgOpener, TellsTheCallerWhyAnAddressWasNotOpened) {
    auto told = std::make_shared<TestSupport::Lines>();
    auto tell = [told](const std::string& why) { told->add(why); };
    // The body exits first, so the `exit $#` after it is not reached and the status is 4, not the
    // argument count.
    FakeOpener fake("exit 4");
    fake.opener.open("file:///usr/share/doc/quenmire-server/Guide.html", tell);
    ASSERT_TRUE(eventually([&] { return !told->all().empty(); }));
    EXPECT_EQ(told->all(), std::vector<std::string>{fake.program + " ended with status 4"});

    auto log = std::make_shared<LinesAppLog>();
    XdgOpener missing(log, "no-such-opener-anywhere");
    missing.open("https://quenmirelabs.com", tell);
    missing.open("--help", tell);
    EXPECT_EQ(told->all(), (std::vector<std::string>{
                               fake.program + " ended with status 4",
                               "no-such-opener-anywhere could not be started: No such file or directory",
                               "the address is empty or starts with '-'"}));
}

} // namespace
