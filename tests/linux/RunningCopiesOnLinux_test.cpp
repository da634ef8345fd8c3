/*
 * Tests how running copies of the application find each other and pass on requests, over a D-Bus
 * session bus or over sockets in a runtime folder. The shared tests run once for each of the two
 * kinds: a Meeting supplies the place, and each Copy opened there counts the others, posts
 * requests and records those it receives. Requests arrive asynchronously, so receivers are polled,
 * while counts must be right at once. The remaining tests cover one kind at a time, and the choice
 * between them.
 */
#include "linux/RunningCopiesOnLinux.h"

#include "linux/BusError.h"
#include "linux/RuntimeSocketCopies.h"
#include "linux/SessionBusCopies.h"

#include "Eventually.h"
#include "LinesAppLog.h"
#include "PrivateBus.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using LinuxTests::LinesAppLog;
using LinuxTests::PrivateBus;
using QuenmireServerApp::RunningCopies;
using RemoteFramebufferServer::RuntimeSocketCopies;
using RemoteFramebufferServer::SdBus;
using RemoteFramebufferServer::SessionBusCopies;
using TestSupport::eventually;
using TestSupport::Lines;
using TestSupport::TemporaryFolder;

// Serves both as the name on the bus and as the folder inside the runtime folder.
const std::string name = "com.quenmirelabs.viewer.server";

// Where the copies of one test meet: a bus or a runtime folder of the
// test's own.
class Meeting {
  public:
    virtual ~Meeting() = default;
    // The user is the one the new copy takes itself to run as; it refuses requests from anybody
    // else. The meeting must outlive the copies it opens, as it owns their bus or folder.
    virtual std::unique_ptr<RunningCopies> open(std::shared_ptr<LinesAppLog> log, std::uint32_t user) = 0;
};

class BusMeeting final : public Meeting {
  public:
    std::unique_ptr<RunningCopies> open(std::shared_ptr<LinesAppLog> log, std::uint32_t user) override {
        return std::make_unique<SessionBusCopies>([address = bus.address()] { return SdBus::at(address); },
                                                  name, std::move(log), user);
    }
    PrivateBus bus;
};

class SocketMeeting final : public Meeting {
  public:
    std::unique_ptr<RunningCopies> open(std::shared_ptr<LinesAppLog> log, std::uint32_t user) override {
        return std::make_unique<RuntimeSocketCopies>(folder(), std::move(log), user);
    }
    // The test does not create this folder; opening the first copy does.
    std::string folder() const { return runtime / name; }
    TemporaryFolder runtime;
};

// One copy of the application, with the requests it was asked to carry
// out written as lines.
struct Copy {
    // The initializer uses log, which works because log is declared before copies and so is built
    // first. The callbacks hold their own reference to asked, not to this Copy, so a request that
    // comes in during destruction still has a list to go to.
    Copy(Meeting& meeting, std::uint32_t user = geteuid()) : copies(meeting.open(log, user)) {
        copies->observe([asked = asked] { asked->add("handOver"); },
                        [asked = asked] { asked->add("showPanel"); });
    }

    std::shared_ptr<LinesAppLog> log = std::make_shared<LinesAppLog>();
    std::shared_ptr<Lines> asked = std::make_shared<Lines>();
    // Declared last so that it is destroyed first, while the log it writes to is still there.
    std::unique_ptr<RunningCopies> copies;
};

struct Kind {
    std::string name;
    std::function<std::unique_ptr<Meeting>()> meeting;
};

class RunningCopiesOnLinux : public testing::TestWithParam<Kind> {
  protected:
    // Made anew for each test, so copies of one test cannot meet those of another.
    std::unique_ptr<Meeting> meeting = GetParam().meeting();
};

TEST_P(RunningCopiesOnLinux, CountsTheOtherRunningCopies) {
    Copy first(*meeting);
    EXPECT_EQ(first.copies->otherCopies(), 0);
    Copy second(*meeting);
    // On the heap so that it can end in the middle of the test.
    auto third = std::make_unique<Copy>(*meeting);
    EXPECT_EQ(first.copies->otherCopies(), 2);
    EXPECT_EQ(second.copies->otherCopies(), 2);
    EXPECT_EQ(third->copies->otherCopies(), 2);
    third.reset();
    // Asked straight after the third copy ended, without polling: a copy that is gone must drop
    // out of the count at once.
    EXPECT_EQ(first.copies->otherCopies(), 1);
    EXPECT_EQ(second.copies->otherCopies(), 1);
}

TEST_P(RunningCopiesOnLinux, CarriesEachRequestToEveryOtherCopy) {
    Copy first(*meeting);
    Copy second(*meeting);
    Copy asking(*meeting);
    asking.copies->postHandOver();
    asking.copies->postShowPanel();
    for (const Copy* other : {&first, &second}) {
        EXPECT_TRUE(eventually([&] {
            // Compares the whole list, so each request must arrive exactly once and in the order
            // it was posted.
            return other->asked->all() == std::vector<std::string>{"handOver", "showPanel"};
        }));
        EXPECT_TRUE(other->log->lines->all().empty());
    }
    // Looked at after the others have their requests, which gives a copy that wrongly hears itself
    // time to show it.
    EXPECT_TRUE(asking.asked->all().empty());
}

// A second launch asks the running copy to show its panel and ends at
// once: its request must still be checked and carried out.
TEST_P(RunningCopiesOnLinux, HearsACopyThatEndsRightAfterAsking) {
    Copy running(*meeting);
    auto asking = std::make_unique<Copy>(*meeting);
    asking->copies->postShowPanel();
    asking.reset();
    EXPECT_TRUE(eventually([&] { return running.asked->all() == std::vector<std::string>{"showPanel"}; }));
    // The front line is evaluated just when the check fails, which is when the list has one; on an
    // empty list the call would be invalid.
    EXPECT_TRUE(running.log->lines->all().empty()) << running.log->lines->all().front();
}

TEST_P(RunningCopiesOnLinux, RefusesTheRequestsOfAnotherUser) {
    // The test cannot switch users, so the receiving copy is told that it belongs to another one.
    // With a real user of 1000 it takes itself for 1001, and the request from 1000 is refused with
    // a line containing "1000, not " and 1001.
    const std::uint32_t someoneElse = geteuid() + 1;
    Copy others(*meeting, someoneElse);
    Copy asking(*meeting);
    asking.copies->postHandOver();
    // The line is written instead of carrying the request out, so once it
    // is there nothing more comes of the request.
    ASSERT_TRUE(eventually([&] { return others.log->lines->count("refused ") == 1; }));
    EXPECT_TRUE(others.asked->all().empty());
    const std::string line = others.log->lines->all().front();
    EXPECT_NE(line.find(std::to_string(geteuid()) + ", not "), std::string::npos) << line;
    EXPECT_NE(line.find(std::to_string(someoneElse)), std::string::npos) << line;
}

// The last argument turns the kind's name into part of the test's name, for which Google Test
// accepts letters, digits and underscores, so keep new names to those.
INSTANTIATE_TEST_SUITE_P(Kinds, RunningCopiesOnLinux,
                         testing::Values(Kind{"SessionBus", [] { return std::make_unique<BusMeeting>(); }},
                                         Kind{"RuntimeSocket",
                                              [] { return std::make_unique<SocketMeeting>(); }}),
                         [](const testing::TestParamInfo<Kind>& kind) { return kind.param.name; });

TEST(SessionBusCopies, FailsClearlyWithoutABus) {
    try {
        // The constructor itself must throw; a copy that came up without a bus would report no
        // others and miss their requests.
        SessionBusCopies copies([] { return SdBus::at("unix:path=/nonexistent/bus"); }, name,
                                std::make_shared<LinesAppLog>(), geteuid());
        FAIL() << "a copy came up without a bus";
    } catch (const RemoteFramebufferServer::BusError& error) {
        EXPECT_EQ(error.description(),
                  "could not connect to the bus at unix:path=/nonexistent/bus: no such file or directory");
    }
}

TEST(RuntimeSocketCopies, RemovesTheSocketOfACopyThatEndedWithoutTidyingUp) {
    SocketMeeting meeting;
    // Comes first because opening it creates the folder that the stale socket is bound in.
    Copy running(meeting);
    // A socket that was bound and closed: nobody listens there any more.
    const std::string stale = meeting.folder() + "/1-00000000";
    {
        // Binding creates the socket's file and closing does not remove it, which leaves what a
        // crashed copy would leave.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed above, so the copied path stays terminated.
        stale.copy(address.sun_path, stale.size());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    // Counting also tidies up: the dead socket is not counted, and its file is gone afterwards.
    EXPECT_EQ(running.copies->otherCopies(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    // A live copy opened afterwards must still be counted, so the tidying has to spare sockets
    // that answer.
    Copy second(meeting);
    EXPECT_EQ(running.copies->otherCopies(), 1);
}

TEST(RuntimeSocketCopies, FailsClearlyWhereNoSocketCanBeMade) {
    TemporaryFolder runtime;
    // The 120 characters alone exceed the 108 bytes Linux gives a Unix socket path, wherever the
    // temporary folder lies.
    const std::string tooLong = runtime / std::string(120, 'x');
    try {
        RuntimeSocketCopies copies(tooLong, std::make_shared<LinesAppLog>(), geteuid());
        FAIL() << "a copy came up without a socket";
    } catch (const RuntimeSocketCopies::Unavailable& error) {
        EXPECT_TRUE(error.description().ends_with(" is too long for a Unix socket")) << error.description();
    }
}

// Which kind the program gets: the session bus where one answers, else the
// runtime folder, and a clear failure without either.
TEST(OpenRunningCopies, FallsBackToTheRuntimeFolderWithoutASessionBus) {
    PrivateBus bus;
    TemporaryFolder runtime;
    const std::string folder = runtime / name;
    auto log = std::make_shared<LinesAppLog>();
    {
        // The bus address is set in the process's real environment, while the runtime folder is
        // handed over as an argument.
        TestSupport::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        auto copies = RemoteFramebufferServer::openRunningCopies({{"XDG_RUNTIME_DIR", runtime.path()}}, log);
        EXPECT_NE(dynamic_cast<SessionBusCopies*>(copies.get()), nullptr);
        // With a bus at hand the runtime folder must be left alone, not even created.
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    // Stays set to the end of the test, so the failing cases below have no bus either.
    TestSupport::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    {
        auto copies = RemoteFramebufferServer::openRunningCopies({{"XDG_RUNTIME_DIR", runtime.path()}}, log);
        EXPECT_NE(dynamic_cast<RuntimeSocketCopies*>(copies.get()), nullptr);
        // The one entry is the socket of the copy just opened.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
        // The log is shared with the first opening, so this single line also shows that finding a
        // session bus logs nothing.
        EXPECT_EQ(
            log->lines->all(),
            std::vector<std::string>{"no session bus (could not connect to the user's bus: no such file or "
                                     "directory): the other copies are found through sockets in " +
                                     folder});
    }
    // A relative XDG_RUNTIME_DIR is treated like a missing one: with no bus to turn to, both must
    // throw instead of using a folder under the current directory.
    for (const Support::Environment& environment :
         {Support::Environment{}, {{"XDG_RUNTIME_DIR", "run/user"}}}) {
        EXPECT_THROW(RemoteFramebufferServer::openRunningCopies(environment, log),
                     RuntimeSocketCopies::Unavailable);
    }
}

} // namespace
