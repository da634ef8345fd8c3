/*
 * Checks the server run's messages and its start and stop, with no desktop behind it: the lines
 * built from the state of the password file, the failures that keep it from starting, the reasons
 * that end it, and where it says dropped files go. The tests that start a run build its setup with
 * setupFor, which asks for port 0 on both listeners and takes its environment from the test. Most
 * of them collect the logged lines and look through them afterwards. Tests that call serve make
 * their stop request first, so that serve has a reason to return.
 */
#include "server/LinuxServerRun.h"

#include "network/LinuxDropFolder.h"
#include "server/HostFailureWords.h"
#include "sharing/SharingHost.h"

#include "Eventually.h"
#include "NoDesktop.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <variant>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmire::rfb;
using namespace quenmire::network;
using namespace quenmire::desktop;
using namespace quenmire::server;

namespace {

using quenmire::network::LinuxDropFolder;
using quenmire::network::ViewerPassword;
using quenmire::server::LinuxServerRun;
using TestSupport::NoDesktop;
using StartProblem = quenmire::password::ServerPasswordFile::StartProblem;
using TestSupport::TemporaryFolder;

TEST(LinuxServerRun, AnnouncesThePasswordFilesStateAtTheStart) {
    // The path is only quoted in the expected lines. The state passed beside it decides which line
    // comes out: a string for a password, an empty optional for no file, or a StartProblem.
    const std::string file = "/home/u/.config/quenmire/password";
    StartProblem nowhere{StartProblem::Nowhere{}};
    EXPECT_EQ(LinuxServerRun::passwordLine(std::optional<std::string>("secret"), file),
              "password protected (VNC Authentication), with the password in " + file);
    EXPECT_EQ(LinuxServerRun::passwordLine(std::optional<std::string>(), file),
              "WARNING: no password is set (" + file +
                  " does not exist; a password set in quenmire-tray's panel is kept in the keyring, which "
                  "quenmire-server does not read), so every viewer is turned away, and no file taken, until "
                  "one is. Set one with: quenmire-server --setup");
    EXPECT_EQ(LinuxServerRun::passwordLine(nowhere, file),
              "the password file cannot be used: " + nowhere.description() +
                  " -- every viewer is refused until it can be");
}

TEST(LinuxServerRun, ADesktopNeverSharedWithoutAPasswordSaysHowToStartAgainTheWayItStarted) {
    const std::string file = "/home/u/.config/quenmire/password";
    const std::string manager = "start the server again: systemctl --user restart quenmire-server";
    const std::string terminal = "run quenmire-server again";
    // Both beginnings stop just before the advice on starting again, so each case can add the
    // ending that fits how the server was started. For example, an unusable file under the user
    // manager ends in "once that is put right, start the server again: systemctl --user restart
    // quenmire-server".
    const std::string none =
        "no password is set (" + file +
        " does not exist; a password set in quenmire-tray's panel is kept in the keyring, "
        "which quenmire-server does not read), and the desktop is never shared without "
        "one -- set one with quenmire-server --setup, then ";
    StartProblem nowhere{StartProblem::Nowhere{}};
    const std::string unusable =
        "the password file cannot be used: " + nowhere.description() + " -- once that is put right, ";
    struct Case {
        quenmire::password::ServerPasswordFile::ForServer state;
        bool byUserManager;
        // Empty when a password is set, which leaves nothing to report whichever way the server
        // was started.
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {std::optional<std::string>(), false, none + terminal},
        {std::optional<std::string>(), true, none + manager},
        {nowhere, false, unusable + terminal},
        {nowhere, true, unusable + manager},
        {std::optional<std::string>("secret"), false, std::nullopt},
        {std::optional<std::string>("secret"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxServerRun::desktopPasswordProblem(c.state, file, c.byUserManager), c.problem)
            << c.problem.value_or("none");
    }
}

// Holds a TCP port on every address as another program would, or binds one
// free port for a moment to learn its number.
class TakenPort {
  public:
    TakenPort(std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the bind pass over old connections still closing on the port. On Linux it does not
        // let two sockets listen on one port, so a live listener still makes the bind fail.
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Zeroed, so the address part stays the wildcard one and the port is held on every IPv4
        // address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // False when either call fails, which is how a test learns that somebody else holds the
        // port. The constructor does not throw.
        bound_ =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
        // With port 0 the system picks the number during the bind, so it has to be read back from
        // the socket.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket gives the port back, so a port is held just as long as its TakenPort
    // lives.
    ~TakenPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    bool bound() const { return bound_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    bool bound_ = false;
};

// The setup of a run on free ports with no desktop.
LinuxServerRun::Setup setupFor(quenmire::support::Environment environment,
                               std::function<void(const std::string&)> log) {
    LinuxServerRun::Setup setup;
    setup.environment = std::move(environment);
    setup.desktop = std::make_shared<NoDesktop>();
    setup.host = "test";
    setup.log = std::move(log);
    // Port 0 lets the system choose a free port, so a test does not collide with a server already
    // running. A test that needs a known port overwrites these two.
    setup.rfbPort = 0;
    setup.fileDropPort = 0;
    return setup;
}

TEST(LinuxServerRun, ReportsATakenRFBPortAndLeavesNothingListening) {
    TemporaryFolder home;
    TakenPort taken;
    ASSERT_TRUE(taken.bound());
    // The temporary is destroyed at the end of this statement, so the number is kept while the
    // port itself is free again.
    const std::uint16_t other = TakenPort().port();
    LinuxServerRun::Setup setup = setupFor({{"HOME", home.path()}}, [](const std::string&) {});
    setup.rfbPort = taken.port();
    setup.fileDropPort = other;
    LinuxServerRun run(std::move(setup));
    try {
        run.start();
        // Reached only if start returns, which would otherwise let the test pass without checking
        // any error.
        ADD_FAILURE() << "started on a taken port";
    } catch (const LinuxServerRun::StartError& error) {
        EXPECT_EQ(error.description(),
                  "port " + std::to_string(taken.port()) +
                      " is already in use by another program -- is quenmire-server or "
                      "quenmire-tray already running? Only one of them can share at a time");
    }
    // The run is still in scope here, so this bind succeeds only if the failed start itself let go
    // of the file-drop port, not the run's destructor.
    EXPECT_TRUE(TakenPort(other).bound()) << "the file-drop port is free again";
}

// The host's failures in the words the run logs and exits with.
TEST(LinuxServerRun, WordsTheHostsFailuresAsTheRunAlwaysHas) {
    using Failure = quenmire::sharing::SharingHost::Failure;
    struct Case {
        Failure failure;
        std::string atStart;
        std::string whileSharing;
    };
    const Case cases[] = {
        {Failure::portInUse(5900),
         "port 5900 is already in use by another program -- is quenmire-server or quenmire-tray already "
         "running? Only one of them can share at a time",
         "the RFB listener failed: portInUse"},
        {Failure::listenerFailed("no route"), "could not listen on port 5900: other(no route)",
         "the RFB listener failed: other(no route)"},
        {Failure::listenerSilent(5), "the RFB listener did not take port 5900 within 5 seconds",
         "the RFB listener failed: other(the listener did not start within 5 s)"},
        {Failure::listenerWaiting("no network"), "the RFB listener is waiting for the network: no network",
         "the RFB listener failed: other(waiting for the network: no network)"},
    };
    for (const Case& c : cases) {
        // The port is passed separately because a failure need not carry it: listenerFailed("no
        // route") with 5900 becomes "could not listen on port 5900: other(no route)".
        EXPECT_EQ(HostFailureWords::startProblem(c.failure, 5900), c.atStart);
        EXPECT_EQ(HostFailureWords::listenerFailedLine(c.failure), c.whileSharing);
    }
}

// A run without a desktop on free ports, logging into `log`.
LinuxServerRun::Setup onFreePorts(quenmire::support::Environment environment,
                                  const std::shared_ptr<TestSupport::Lines>& log) {
    // The lambda holds its own share of the log, so the lines outlive any run that still writes to
    // them.
    return setupFor(std::move(environment), [log](const std::string& line) { log->add(line); });
}

TEST(LinuxServerRun, ServesUntilAStopRequestAndExitsWithItsStatus) {
    TemporaryFolder home;
    struct Case {
        bool signal;
        int status;
        std::string stopping;
    };
    const Case cases[] = {
        {true, 0, "stopping on SIGTERM: closing the listeners and every connection"},
        {false, 1, "stopping: the RFB listener failed: other(gone)"},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<TestSupport::Lines>();
        // Must exist before the raise below. It keeps SIGTERM blocked while it lives, and without
        // it the signal would end the test process.
        quenmire::server::StopRequest stop;
        // Already waiting when serving begins; raise() sends to this thread alone.
        if (c.signal) {
            ASSERT_EQ(raise(SIGTERM), 0);
        } else {
            stop.fail("the RFB listener failed: other(gone)");
        }
        LinuxServerRun run(onFreePorts({{"HOME", home.path()}}, log));
        EXPECT_EQ(run.serve(stop), c.status);
        const std::vector<std::string> lines = log->all();
        // The index below is unsigned, so with fewer than two lines the subtraction would wrap
        // round to a huge number.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.stopping);
        EXPECT_EQ(lines.back(), "stopped");
    }
}

TEST(LinuxServerRun, SaysAtTheStartWhereDroppedFilesGo) {
    TemporaryFolder home;
    ::mkdir((home / ".config").c_str(), 0700);
    // The value starts with $HOME/ but holds a second variable, so the line is passed over and the
    // folder falls back to Desktop under the home. The temporary stream closes at the end of the
    // statement, so the file is complete before a run reads it.
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/$Desk\"\n";
    struct Case {
        quenmire::support::Environment environment;
        std::string note;
        std::string fileDropLine;
    };
    const Case cases[] = {
        {{{"HOME", home.path()}},
         "passed over line 1 of " + home.path() +
             "/.config/user-dirs.dirs, which is not of the form XDG_DESKTOP_DIR=\"$HOME/...\" or "
             "XDG_DESKTOP_DIR=\"/...\" (user-dirs.dirs(5)): XDG_DESKTOP_DIR=\"$HOME/$Desk\"",
         " -> " + home.path() + "/Desktop"},
        {{},
         LinuxDropFolder::noHomeNote,
         std::string(", refusing every file: ") + LinuxDropFolder::noHomeRefusal},
    };
    for (const Case& c : cases) {
        std::mutex lock;
        std::vector<std::string> lines;
        // The lock lets the callback be called from any thread while the vector is shared with the
        // checks below.
        LinuxServerRun::Setup setup = setupFor(c.environment, [&](const std::string& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        });
        // Answers that no home is known. The case with an empty environment needs this to reach
        // its refusal, while the other case gets its home from HOME.
        setup.home = [] { return std::nullopt; };
        LinuxServerRun run(std::move(setup));
        run.start();
        run.stop();
        // Taken only after the stop, since holding it during start would block the callback that
        // logs the lines.
        std::lock_guard guard(lock);
        const auto note = std::ranges::find(lines, c.note);
        ASSERT_NE(note, lines.end()) << c.note;
        EXPECT_EQ(std::ranges::count(lines, c.note), 1);
        const auto fileDrop = std::ranges::find_if(
            lines, [](const std::string& line) { return line.starts_with("file transfer on :"); });
        ASSERT_NE(fileDrop, lines.end());
        EXPECT_TRUE(fileDrop->ends_with(c.fileDropLine)) << *fileDrop;
        // Both iterators point into the same vector, so this checks that the note was logged
        // before the file transfer line.
        EXPECT_LT(note, fileDrop);
    }
}

// A password in the environment is never used, so a server that ran with it
// would only refuse every viewer: it does not start, and says why.
TEST(LinuxServerRun, DoesNotStartWithThePasswordInTheEnvironment) {
    TemporaryFolder home;
    for (const char* value : {"secret", ""}) {
        auto log = std::make_shared<TestSupport::Lines>();
        quenmire::server::StopRequest stop;
        // If the run did start, this request would make serve return instead of waiting forever,
        // and the stopping line it logs would fail the check below.
        stop.fail("not reached");
        LinuxServerRun run(onFreePorts({{"HOME", home.path()}, {"QUENMIRE_VNC_PASSWORD", value}}, log));
        EXPECT_EQ(run.serve(stop), 1) << value;

        // Built only for its description, so the expected text follows the program's own wording.
        StartProblem problem{
            StartProblem::EnvironmentVariable{home.path() + "/.config/quenmire/password", false}};
        const std::vector<std::string> lines = log->all();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "not starting: " + problem.description()) << value;
        // Neither line may appear: the refusal is not to be reported as a fault of the password
        // file, nor as the stop of a run that had started.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("the password file cannot be used"), std::string::npos) << line;
            EXPECT_EQ(line.find("stopping"), std::string::npos) << line;
        }
    }
}

} // namespace
