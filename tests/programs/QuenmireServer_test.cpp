#include "ProgramFixture.h"

#include "editions/NoDesktop.h"
#include "network/ViewerPassword.h"

#include <fstream>
#include <iterator>
#include <random>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ProgramTests {

namespace {

using RemoteFramebufferServer::NoDesktop;
using RemoteFramebufferServer::ViewerPassword;

const std::string usage =
    "usage: quenmire-server [--synthetic], quenmire-server --setup, or quenmire-server --version\n";

Bytes randomBytes(std::size_t count) {
    std::mt19937 generator(20261216);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = std::uint8_t(generator());
    return bytes;
}

Bytes fileContents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Holds a TCP port on every IPv4 address, as another program would.
class PortHolder {
  public:
    explicit PortHolder(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        held_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0;
    }
    ~PortHolder() { close(fd_); }
    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

TEST_F(ServerProgram, AnswersItsCommandLineWithoutStarting) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        {{"--version"}, 0, "Quenmire Server 0.1.0\n", ""},
        {{"--help"}, 2, "", "quenmire-server: --help is not an option; nothing was started\n" + usage},
        {{"--setup", "--version"},
         2,
         "",
         "quenmire-server: --setup --version: one of --synthetic, --setup and --version, once; nothing was "
         "started\n" + usage},
    };
    for (const Case& c : cases) {
        ServerProcess::Outcome outcome = ServerProcess::run(c.arguments, home.path());
        EXPECT_EQ(outcome.status, c.status) << c.arguments[0];
        EXPECT_EQ(outcome.output, c.output) << c.arguments[0];
        EXPECT_EQ(outcome.errors, c.errors) << c.arguments[0];
    }
    EXPECT_FALSE(Connection::canConnect(rfbPort));
}

TEST_F(ServerProgram, WithoutADesktopRefusesEveryViewerWithItsText) {
    setPassword(password);
    startServer({});
    RFBLogin login = RFBLogin::attempt(password);
    EXPECT_EQ(login.result, RFBLogin::Result::refused);
    EXPECT_EQ(login.reason, NoDesktop::noDisplayRefusal);
    EXPECT_TRUE(server->logged("not sharing this screen")) << server->log();
}

TEST_F(ServerProgram, WithoutAPasswordTakesNoFile) {
    startServer({});
    EXPECT_TRUE(server->logged("WARNING: no password is set")) << server->log();
    std::optional<FileDrop::Reply> reply = FileDrop::drop("anything", "note.txt", {1, 2, 3});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->text, ViewerPassword::notSetFileDropReason);
    EXPECT_TRUE(server->logged("file transfer: refused a connection: no password is set")) << server->log();
    EXPECT_FALSE(std::filesystem::exists(dropFolder()));
}

TEST_F(ServerProgram, SavesADroppedFileWholeAndRepliesWithItsPath) {
    setPassword(password);
    for (bool ownFolder : {false, true}) {
        std::string folder = ownFolder ? home.path() + "/drops" : dropFolder();
        ServerProcess::Variables extra;
        if (ownFolder) extra["QUENMIRE_FT_DIR"] = folder;
        startServer({}, extra);
        Bytes data = randomBytes(3 * 65536 + 17);
        std::optional<FileDrop::Reply> reply = FileDrop::drop(password, "holiday photo.jpg", data);
        ASSERT_TRUE(reply) << server->log();
        EXPECT_TRUE(reply->ok) << reply->text;
        EXPECT_EQ(reply->text, folder + "/holiday photo.jpg");
        EXPECT_EQ(fileContents(folder + "/holiday photo.jpg"), data);
        EXPECT_EQ(partFiles(folder), 0);
        stopServer();
    }
}

TEST_F(ServerProgram, StoppingEndsATransferUnderWayAndRemovesItsPartFile) {
    setPassword(password);
    startServer({});
    FileDrop drop;
    ASSERT_EQ(drop.logIn(password), FileDrop::Login::accepted);
    std::optional<FileDrop::Reply> goAhead = drop.offer("big.bin", 1 << 20);
    ASSERT_TRUE(goAhead && goAhead->ok);
    ASSERT_TRUE(drop.send(randomBytes(65536)));
    // The part file exists once the first data is in.
    for (int tries = 0; tries < 3000 && partFiles(dropFolder()) == 0; ++tries) usleep(10'000);
    ASSERT_EQ(partFiles(dropFolder()), 1);
    stopServer();
    EXPECT_FALSE(std::filesystem::exists(dropFolder() + "/big.bin"));
}

TEST_F(ServerProgram, ReportsATakenPortAndExitsWithAFailure) {
    for (std::uint16_t port : {rfbPort, dropPort}) {
        PortHolder holder(port);
        ASSERT_TRUE(holder.held());
        ServerProcess program({}, home.path());
        std::optional<int> status = program.waitForExit();
        EXPECT_EQ(status, 1) << program.log();
        EXPECT_TRUE(program.logged("not starting: port " + std::to_string(port) +
                                   " is already in use by another program"))
            << program.log();
        EXPECT_FALSE(Connection::canConnect(port == rfbPort ? dropPort : rfbPort)) << "nothing else listens";
    }
}

} // namespace

} // namespace ProgramTests
