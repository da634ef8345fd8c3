/*
 * Runs the built quenmire-server as a process of its own and checks what reaches the outside: exit
 * status, printed text, log lines, answers on the RFB and file ports, and saved files. Most tests
 * set the password under the test's home, start the server with that home, then connect as a
 * viewer or a file sender. The password comes first where the run depends on it, since a run meant
 * for the real desktop ends without one; `--synthetic` shares a test picture and stays up either
 * way. Log lines are waited for, because the server writes them in its own time.
 */
#include "ProgramFixture.h"

#include "ColourBars.h"
#include "LibVNCViewer.h"
#include "OutsideProgram.h"

#include "NoDesktop.h"
#include "network/ViewerPassword.h"
#include "support/ServerVersion.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenmire::support;
using namespace quenmire::network;
using namespace quenmire::desktop;

namespace ProgramTests {

namespace {

using quenmire::network::ViewerPassword;
using TestSupport::NoDesktop;

// Ends both refusals in the command line table. The outputs there are compared whole, so the final
// newline counts too.
const std::string usage =
    "usage: quenmire-server [--synthetic], quenmire-server --setup, or quenmire-server --version\n";

// The seed is fixed, so two calls with the same count give the same bytes and a failed transfer
// can be repeated exactly. Each byte is the low 8 bits of one generator step.
Bytes randomBytes(std::size_t count) {
    std::mt19937 generator(20261216);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = std::uint8_t(generator());
    return bytes;
}

// Read in binary and through stream buffer iterators, so no whitespace is skipped. A file that
// cannot be opened gives empty Bytes, which shows up as a failed comparison in the caller.
Bytes fileContents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(ServerProgram, AnswersItsCommandLineWithoutStarting) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    };
    // Help counts as an unknown option: status 2, with the usage on standard error and nothing on
    // standard output. `--setup` and `--version` are each accepted alone but refused together, and
    // the message then repeats both as they were given.
    const Case cases[] = {
        {{"--version"}, 0, quenmire::support::ServerVersion::commandLine() + "\n", ""},
        {{"--help"}, 2, "", "quenmire-server: --help is not an option; nothing was started\n" + usage},
        {{"--setup", "--version"},
         2,
         "",
         "quenmire-server: --setup --version: one of --synthetic, --setup and --version, once; nothing was "
         "started\n" +
             usage},
    };
    for (const Case& c : cases) {
        ServerProcess::Outcome outcome = ServerProcess::run(c.arguments, home.path());
        EXPECT_EQ(outcome.status, c.status) << c.arguments[0];
        EXPECT_EQ(outcome.output, c.output) << c.arguments[0];
        EXPECT_EQ(outcome.errors, c.errors) << c.arguments[0];
    }
    // Asked after all three runs have ended: none may leave a listener behind.
    EXPECT_FALSE(Connection::canConnect(rfbPort));
}

// Viewers check the first 8 bytes of the password: the set-up says so for a
// longer one, and keeps it as typed.
TEST_F(ServerProgram, SetupSaysHowMuchOfALongerPasswordViewersCheck) {
    // Both rounds use one home, so the second set-up replaces the password the first one stored.
    const std::string file = home.path() + "/.config/quenmire/password";
    const std::string set = "The password is set. It is kept in " + file + ".\n";
    // "eight888" is exactly 8 bytes, the longest password that gets no remark; "nine99999" has 9
    // and is the shortest that does.
    const std::pair<std::string, std::string> cases[] = {
        {"eight888", set},
        {"nine99999", set + "Viewers check only the first 8 characters of this password.\n"},
    };
    for (const auto& [password, output] : cases) {
        // The newline only ends the typed line. The comparison with the file below fails if it is
        // stored with the password.
        ServerProcess::Outcome outcome = ServerProcess::run({"--setup"}, home.path(), password + "\n");
        EXPECT_EQ(outcome.status, 0) << password << ": " << outcome.errors;
        EXPECT_EQ(outcome.output, output) << password;
        EXPECT_EQ(fileContents(file), Bytes(password.begin(), password.end())) << "kept as typed";
    }
}

// The password given is the right one, so the refusal has to come from the missing desktop, and
// its text is what the viewer is told.
TEST_F(ServerProgram, WithoutADesktopRefusesEveryViewerWithItsText) {
    setPassword(thePassword);
    startServer({});
    RFBLogin login = RFBLogin::attempt(thePassword);
    EXPECT_EQ(login.result, RFBLogin::Result::refused);
    EXPECT_EQ(login.reason, NoDesktop::noDisplayRefusal);
    EXPECT_TRUE(server->waitForLine("not sharing this screen")) << server->log();
    stopServer(SIGINT);
}

TEST_F(ServerProgram, WithoutAPasswordTakesNoFileAndSaysWhereTheTrayKeepsOne) {
    // With `--synthetic` a missing password is only a warning and the server keeps listening, so
    // the refusal of a file can be seen here.
    startServer({"--synthetic"});
    // The build is not on PATH, as after scripts/run: the line names the
    // program by the path that runs it.
    EXPECT_TRUE(server->waitForLine(
        "WARNING: no password is set (" + home.path() +
        "/.config/quenmire/password does not exist; a password set in quenmire-tray's panel is kept in the "
        "keyring, which quenmire-server does not read), so every viewer is turned away, and no file taken, "
        "until one is. Set one with: " +
        std::filesystem::canonical(QUENMIRE_SERVER_PATH).string() + " --setup"))
        << server->log();
    // The refusal has to arrive as a reply with a text; a connection that ends without one leaves
    // the optional empty and stops the test before it is read.
    std::optional<FileDrop::Reply> reply = FileDrop::drop("anything", "note.txt", {1, 2, 3});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->text, ViewerPassword::notSetFileDropReason);
    EXPECT_TRUE(server->waitForLine("file transfer: refused a connection: no password is set"))
        << server->log();
    // The refusal comes before anything touches the disk: not even the folder is made.
    EXPECT_FALSE(std::filesystem::exists(dropFolder()));
}

TEST_F(ServerProgram, SavesADroppedFileWholeAndRepliesWithItsPath) {
    setPassword(thePassword);
    // The first round uses the default folder, the second one named by QUENMIRE_FT_DIR. The
    // variable is given to a new process, so each round starts and stops its own server.
    for (bool ownFolder : {false, true}) {
        std::string folder = ownFolder ? home.path() + "/drops" : dropFolder();
        ServerProcess::Variables extra;
        if (ownFolder) extra["QUENMIRE_FT_DIR"] = folder;
        startServer({}, extra);
        // 196,625 bytes: three times 64 KiB and 17 more, so data handled in blocks of that size
        // ends with a short one.
        Bytes data = randomBytes(3 * 65536 + 17);
        std::optional<FileDrop::Reply> reply = FileDrop::drop(thePassword, "holiday photo.jpg", data);
        ASSERT_TRUE(reply) << server->log();
        EXPECT_TRUE(reply->ok) << reply->text;
        EXPECT_EQ(reply->text, folder + "/holiday photo.jpg");
        EXPECT_EQ(fileContents(folder + "/holiday photo.jpg"), data);
        // Checked without waiting: by the time the reply is here, the part file must already be
        // gone.
        EXPECT_EQ(partFiles(folder), 0);
        stopServer();
    }
}

// The service manager's SIGTERM, Ctrl+C's SIGINT and a closed terminal's
// SIGHUP each end the run in order: the viewer's connection and a transfer
// under way end, the part file goes, and the status is 0.
TEST_F(ServerProgram, EachStopSignalEndsTheViewersAndATransferUnderWay) {
    setPassword(thePassword);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        startServer({"--synthetic"});
        // The login runs over a connection the test keeps, so that its end can be observed after
        // the signal.
        Connection viewer(rfbPort);
        ASSERT_EQ(RFBLogin::over(viewer, thePassword).result, RFBLogin::Result::accepted) << server->log();
        FileDrop drop;
        ASSERT_EQ(drop.logIn(thePassword), FileDrop::Login::accepted);
        // 1,048,576 bytes are announced and only 65,536 sent, a sixteenth, so the transfer is
        // certain to be unfinished when the signal comes.
        std::optional<FileDrop::Reply> goAhead = drop.offer("big.bin", 1 << 20);
        ASSERT_TRUE(goAhead && goAhead->ok);
        ASSERT_TRUE(drop.send(randomBytes(65536)));
        // The part file exists once the first data is in.
        for (int tries = 0; tries < 3000 && partFiles(dropFolder()) == 0; ++tries)
            usleep(10'000);
        ASSERT_EQ(partFiles(dropFolder()), 1);
        stopServer(signal);
        EXPECT_TRUE(viewer.closedByPeer()) << "the viewer's connection ends";
        // A partial file must not appear under the name it was offered with.
        EXPECT_FALSE(std::filesystem::exists(dropFolder() + "/big.bin"));
    }
}

TEST_F(ServerProgram, ARealViewerSeesTheColourBarsAndTheBandMove) {
    setPassword(thePassword);
    startServer({"--synthetic"});
    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << server->log();
    // rfind with position 0 looks at the start alone, so this asks whether the name begins with
    // the prefix.
    EXPECT_EQ(viewer.desktopName().rfind("Quenmire Server (", 0), 0u) << viewer.desktopName();
    ASSERT_TRUE(viewer.nextUpdate());
    Picture first = viewer.picture();
    EXPECT_EQ(first.width, 1024);
    EXPECT_EQ(first.height, 768);
    // An empty result means the picture was not recognised as the bars, here and after each update
    // below.
    std::vector<int> firstBand = ColourBars::bandStarts(first);
    ASSERT_FALSE(firstBand.empty()) << "the first picture is the colour bars";

    // Incremental updates follow the band until it has visibly moved.
    std::set<std::vector<int>> positions{firstBand};
    // The set keeps distinct positions, so an update that shows the band where it was seen before
    // adds nothing. The loop ends at three positions, the first picture's included, or after 300
    // updates.
    for (int updates = 0; updates < 300 && positions.size() < 3; ++updates) {
        ASSERT_TRUE(viewer.nextUpdate()) << "update " << updates;
        std::vector<int> band = ColourBars::bandStarts(viewer.picture());
        ASSERT_FALSE(band.empty()) << "after update " << updates;
        positions.insert(band);
    }
    EXPECT_GE(positions.size(), 3u) << "the band moves";
}

TEST_F(ServerProgram, VncsnapshotSavesAPicture) {
    setPassword(thePassword);
    startServer({"--synthetic"});
    std::string passwordFile = home.path() + "/vncpasswd";
    {
        Bytes obscured = vncPasswordFile(thePassword);
        // The stream lives in a block of its own: its end closes the file and writes out the bytes
        // before vncsnapshot reads them.
        std::ofstream file(passwordFile, std::ios::binary);
        file.write(reinterpret_cast<const char*>(obscured.data()), std::streamsize(obscured.size()));
    }
    std::string picture = home.path() + "/snapshot.jpg";
    // Display 0 means port 5900 to a VNC client. The quotes keep paths with spaces in one piece
    // for the shell.
    std::string command = "vncsnapshot -quiet -passwd '" + passwordFile + "' 127.0.0.1:0 '" + picture + "'";
    const auto snapshot = TestSupport::runShell(command);
    ASSERT_EQ(snapshot.status, 0) << snapshot.output << server->log();
    Bytes jpeg = fileContents(picture);
    // Asserted first, because the checks below index the first two bytes, which are FF D8 in a
    // JPEG.
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8) << "a JPEG file";
}

TEST_F(ServerProgram, WrongPasswordsOnBothPortsCountAgainstOneThrottle) {
    setPassword(thePassword);
    startServer({"--synthetic"});
    // Three failures on the viewers' port, then three on the file port. They must follow each
    // other without a successful login, as the count is of wrong passwords in a row.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        RFBLogin login = RFBLogin::attempt("wrong");
        EXPECT_EQ(login.result, RFBLogin::Result::wrongPassword) << attempt;
        EXPECT_EQ(login.reason, "Authentication failed");
    }
    for (int attempt = 4; attempt <= 6; ++attempt) {
        FileDrop drop;
        EXPECT_EQ(drop.logIn("wrong"), FileDrop::Login::wrongPassword) << attempt;
    }
    // The sixth wrong password in a row, on either port, locks the address
    // out of both for 2 seconds.
    const std::string who = "127.0.0.1 (counted as 127.0.0.0/8)";
    // The first failure on the file port is already number 4, which shows that the viewers' three
    // were counted with it.
    EXPECT_TRUE(server->waitForLine("file transfer: wrong password from " + who + " (4 in a row)"))
        << server->log();
    EXPECT_TRUE(server->waitForLine("file transfer: wrong password from " + who +
                                    " (6 in a row); it may not try again for 2 seconds"))
        << server->log();

    // The right password is refused too while the lock lasts. Both attempts have to fall within
    // its 2 seconds, so nothing slow belongs between the lock and these checks.
    RFBLogin throttled = RFBLogin::attempt(thePassword);
    EXPECT_EQ(throttled.result, RFBLogin::Result::refused);
    // Part of the lock may have passed by now, so either remaining time is accepted.
    EXPECT_TRUE(std::regex_match(throttled.reason,
                                 std::regex("Too many wrong passwords from 127\\.0\\.0\\.0/8\\. Try again in "
                                            "(1 second|2 seconds)\\.")))
        << throttled.reason;
    FileDrop drop;
    EXPECT_EQ(drop.logIn(thePassword), FileDrop::Login::refused);
    EXPECT_TRUE(std::regex_match(drop.refusal().text,
                                 std::regex("too many wrong passwords from 127\\.0\\.0\\.0/8; try again in "
                                            "(1 second|2 seconds)")))
        << drop.refusal().text;
}

TEST_F(ServerProgram, WithoutAPasswordRefusesViewersAndSharesNothing) {
    startServer({"--synthetic"});
    RFBLogin login = RFBLogin::attempt("anything");
    EXPECT_EQ(login.result, RFBLogin::Result::refused);
    EXPECT_EQ(login.reason, ViewerPassword::notSetViewerReason);
    LibVNCViewer viewer("anything");
    EXPECT_FALSE(viewer.connected());

    // A password set now holds for the next viewer, without a restart.
    setPassword(thePassword);
    // The same process that refused the first login has to accept this one, so the password is
    // looked up again after the start.
    RFBLogin next = RFBLogin::attempt(thePassword);
    EXPECT_EQ(next.result, RFBLogin::Result::accepted) << next.reason;
    // The width of the synthetic picture: the login went on to the description of the screen.
    EXPECT_EQ(next.width, 1024);
    EXPECT_TRUE(server->waitForLine("password protected from now on")) << server->log();
}

TEST_F(ServerProgram, AnUnusablePasswordFileRefusesViewersAndDropsWithItsTexts) {
    setPassword(thePassword);
    // The add option keeps the owner's bits and only lets others read the file; the default would
    // replace the permissions altogether. This is done before the start, so the server finds the
    // file unusable from the beginning.
    std::filesystem::permissions(home.path() + "/.config/quenmire/password",
                                 std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    startServer({"--synthetic"});
    EXPECT_TRUE(server->waitForLine("the password file cannot be used: ")) << server->log();
    // The password itself is right; the state of its file alone turns the viewer and the file
    // away.
    RFBLogin login = RFBLogin::attempt(thePassword);
    EXPECT_EQ(login.result, RFBLogin::Result::refused);
    EXPECT_EQ(login.reason, ViewerPassword::viewerReason);
    std::optional<FileDrop::Reply> reply = FileDrop::drop(thePassword, "note.txt", {1, 2, 3});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->text, ViewerPassword::fileDropReason);
}

TEST_F(ServerProgram, WithoutAnAvahiDaemonSaysSoOnceAndServesAnyway) {
    setPassword(thePassword);
    startServer({"--synthetic"});
    RFBLogin login = RFBLogin::attempt(thePassword);
    EXPECT_EQ(login.result, RFBLogin::Result::accepted) << login.reason;
    int said = 0;
    for (const std::string& line : server->lines())
        if (line.find("Avahi daemon") != std::string::npos) ++said;
    // Exactly one: silence about the missing daemon fails as much as a repeated line.
    EXPECT_EQ(said, 1) << server->log();
}

// A second copy of either program is the likeliest holder of the RFB port.
TEST_F(ServerProgram, ATakenRFBPortAsksWhetherACopyIsRunningAndExitsWithAFailure) {
    // With a password: without one, the desktop is not shared and the run
    // ends before it listens at all.
    setPassword(thePassword);
    // The port is taken before the program starts, and the test goes on only if it really holds
    // it; otherwise the failure expected below would prove nothing.
    PortHolder holder(rfbPort);
    ASSERT_TRUE(holder.held());
    ServerProcess program({}, home.path());
    // Empty if the program does not exit in the time allowed, which then differs from 1 and fails
    // with the log.
    std::optional<int> status = program.waitForExit();
    EXPECT_EQ(status, 1) << program.log();
    EXPECT_TRUE(program.waitForLine("not starting: port 5900 is already in use by another program -- is "
                                    "quenmire-server or quenmire-tray already running? Only one of them can "
                                    "share at a time"))
        << program.log();
    // One taken port ends the whole run: the file port must not stay open alone.
    EXPECT_FALSE(Connection::canConnect(dropPort)) << "nothing else listens";
}

// Where PATH finds this very program, its words name it by name.
TEST_F(ServerProgram, NamesItselfByNameWhereThePathFindsIt) {
    const char* path = std::getenv("PATH");
    const std::string folder = std::filesystem::path(QUENMIRE_SERVER_PATH).parent_path().string();
    // The build's folder goes in front, so this program is found before another copy on PATH. An
    // unset PATH counts as empty, since a null pointer cannot be added to a string.
    server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--synthetic"}, home.path(),
        ServerProcess::Variables{{"PATH", folder + ":" + (path ? path : "")}});
    EXPECT_TRUE(server->waitForLine("until one is. Set one with: quenmire-server --setup")) << server->log();
    // The file port is opened even with no password set, which is how a sender gets a reasoned
    // refusal.
    EXPECT_TRUE(server->waitForLine("file transfer on :5910")) << server->log();
}

} // namespace

} // namespace ProgramTests
