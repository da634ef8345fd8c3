/*
 * Checks how running copies of the application find and count one another and pass requests on,
 * over a session bus or over sockets in a runtime folder. The shared tests run for both ways: a
 * Kind makes a Meeting, the Meeting opens copies at one common place, and a Copy records what it
 * was asked and what it logged. The tests after them take one way at a time and deal with its
 * surroundings, such as other users, an earlier install, leftover sockets, folder permissions and
 * a lack of descriptors. The last one checks which way openRunningCopies chooses.
 */
#include "system/RunningCopiesOnLinux.h"

#include "support/FileDescriptor.h"
#include "support/WakeEvent.h"
#include "system/BusError.h"
#include "system/RuntimeSocketCopies.h"
#include "system/SessionBusCopies.h"

#include "Eventually.h"
#include "FakeClock.h"
#include "LinesAppLog.h"
#include "NoFreeDescriptors.h"
#include "PrivateBus.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quenmire::support;
using namespace quenmire::system;

namespace {

using LinuxTests::LinesAppLog;
using LinuxTests::PrivateBus;
using quenmire::system::RuntimeSocketCopies;
using quenmire::system::SdBus;
using quenmire::system::SessionBusCopies;
using quenmire::tray::RunningCopies;
using quenmire::tray::StartupIdentity;
using TestSupport::eventually;
using TestSupport::Lines;
using TestSupport::TemporaryFolder;

// Serves both as the name the copies request on the bus and as the name of their folder inside the
// runtime folder.
const std::string name = "com.quenmirelabs.viewer.server";

// Where the copies of one test meet: a bus or a runtime folder of the
// test's own.
class Meeting {
  public:
    virtual ~Meeting() = default;
    // Copies opened from the same meeting can find one another. `user` is the user whose requests
    // the copy accepts, which a test may set to someone other than the one it runs as.
    virtual std::unique_ptr<RunningCopies> open(std::shared_ptr<LinesAppLog> log, std::uint32_t user) = 0;
};

class BusMeeting final : public Meeting {
  public:
    std::unique_ptr<RunningCopies> open(std::shared_ptr<LinesAppLog> log, std::uint32_t user) override {
        // The callback holds a copy of the address and opens a connection when it is called, so
        // copies within this one process are still separate clients of the bus.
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
    // Only the runtime folder exists beforehand; the folder inside it is made by the first copy
    // that opens there.
    std::string folder() const { return runtime / name; }
    TemporaryFolder runtime;
};

// One copy of the application, with the requests it was asked to carry
// out written as lines ("showPanel" followed by a space and the identity
// it came with, if any).
struct Copy {
    Copy(Meeting& meeting, std::uint32_t user = geteuid()) : copies(meeting.open(log, user)) {
        // The callbacks share ownership of the list instead of pointing back into this Copy, so a
        // late request still has a list to write to.
        copies->observe([asked = asked] { asked->add("handOver"); },
                        [asked = asked](const StartupIdentity& from) {
                            asked->add(from.empty() ? "showPanel" : "showPanel " + from.text);
                        });
    }

    std::shared_ptr<LinesAppLog> log = std::make_shared<LinesAppLog>();
    std::shared_ptr<Lines> asked = std::make_shared<Lines>();
    // Declared last: the constructor opens it with the log, which must exist by then, and it is
    // destroyed before the log and the list are released.
    std::unique_ptr<RunningCopies> copies;
};

struct Kind {
    // Ends the name of the test instance, where GoogleTest accepts only letters, digits and
    // underscores.
    std::string name;
    // Called once for each test instance, so the copies of one test cannot be found by those of
    // another.
    std::function<std::unique_ptr<Meeting>()> meeting;
};

class RunningCopiesOnLinux : public testing::TestWithParam<Kind> {
  protected:
    // Made before the test body and destroyed after it, so the bus or folder outlasts the copies,
    // which are locals of the body.
    std::unique_ptr<Meeting> meeting = GetParam().meeting();
};

TEST_P(RunningCopiesOnLinux, CountsTheOtherRunningCopies) {
    Copy first(*meeting);
    EXPECT_EQ(first.copies->otherCopies(), 0);
    Copy second(*meeting);
    // Held by pointer so that it can end before the other two: their counts must then fall from 2
    // to 1, which a number remembered from the start would not do.
    auto third = std::make_unique<Copy>(*meeting);
    EXPECT_EQ(first.copies->otherCopies(), 2);
    EXPECT_EQ(second.copies->otherCopies(), 2);
    EXPECT_EQ(third->copies->otherCopies(), 2);
    third.reset();
    EXPECT_EQ(first.copies->otherCopies(), 1);
    EXPECT_EQ(second.copies->otherCopies(), 1);
}

TEST_P(RunningCopiesOnLinux, CarriesEachRequestToEveryOtherCopy) {
    Copy first(*meeting);
    Copy second(*meeting);
    Copy asking(*meeting);
    asking.copies->postHandOver();
    asking.copies->postShowPanel({"launcher-42_TIME1234"});
    // The whole list is compared, so both requests must arrive once and in the order they were
    // posted.
    for (const Copy* other : {&first, &second}) {
        EXPECT_TRUE(eventually([&] {
            return other->asked->all() ==
                   std::vector<std::string>{"handOver", "showPanel launcher-42_TIME1234"};
        }));
        EXPECT_TRUE(other->log->lines->all().empty());
    }
    // Looked at after both others have carried the requests out: a copy must not hear what it
    // asked itself.
    EXPECT_TRUE(asking.asked->all().empty());
}

// The identity comes from another process: what could not be a startup
// identity arrives as none, and the panel is still shown.
TEST_P(RunningCopiesOnLinux, TakesOnlyAStartupIdentityWithTheRequestToShowThePanel) {
    Copy running(*meeting);
    Copy asking(*meeting);
    const std::string longest(StartupIdentity::longest, 'x');
    // Each pair is what is sent and the line the running copy then writes. An identity of exactly
    // the longest length passes; one character more, a space, a quote or a line break makes it
    // arrive as none.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "showPanel"},
        {longest, "showPanel " + longest},
        {longest + "x", "showPanel"},
        {"two words_TIME5", "showPanel"},
        {"quoted\"_TIME5", "showPanel"},
        {"line\nbreak", "showPanel"},
    };
    // Grows by one line per case and is compared as a whole, so an extra line caused by one case
    // makes the next one fail.
    std::vector<std::string> expected;
    for (const auto& [sent, arrives] : cases) {
        asking.copies->postShowPanel({sent});
        expected.push_back(arrives);
        EXPECT_TRUE(eventually([&] { return running.asked->all() == expected; })) << sent;
    }
    // Dropping an identity is not a refusal, so it leaves no line in the log.
    EXPECT_TRUE(running.log->lines->all().empty());
}

// A second launch asks the running copy to show its panel and ends at
// once: its request must still be checked and carried out.
TEST_P(RunningCopiesOnLinux, HearsACopyThatEndsRightAfterAsking) {
    Copy running(*meeting);
    auto asking = std::make_unique<Copy>(*meeting);
    asking->copies->postShowPanel({});
    asking.reset();
    EXPECT_TRUE(eventually([&] { return running.asked->all() == std::vector<std::string>{"showPanel"}; }));
    // The message is evaluated only when the expectation fails, so front() is reached only when
    // there is a line to show.
    EXPECT_TRUE(running.log->lines->all().empty()) << running.log->lines->all().front();
}

TEST_P(RunningCopiesOnLinux, RefusesTheRequestsOfAnotherUser) {
    // The roles are turned round: the receiving copy is told that it belongs to another user,
    // which makes this process's own request the foreign one and needs no root.
    const std::uint32_t someoneElse = geteuid() + 1;
    Copy others(*meeting, someoneElse);
    Copy asking(*meeting);
    asking.copies->postHandOver();
    // The line is written instead of carrying the request out, so once it
    // is there nothing more comes of the request.
    ASSERT_TRUE(eventually([&] { return others.log->lines->count("refused ") == 1; }));
    EXPECT_TRUE(others.asked->all().empty());
    const std::string line = others.log->lines->all().front();
    // For a process of user 1000 the line must contain "1000, not " and also 1001: who asked, and
    // whose requests are accepted.
    EXPECT_NE(line.find(std::to_string(geteuid()) + ", not "), std::string::npos) << line;
    EXPECT_NE(line.find(std::to_string(someoneElse)), std::string::npos) << line;
}

// Runs the shared tests once per kind, under names such as
// Kinds/RunningCopiesOnLinux.CountsTheOtherRunningCopies/SessionBus.
INSTANTIATE_TEST_SUITE_P(Kinds, RunningCopiesOnLinux,
                         testing::Values(Kind{"SessionBus", [] { return std::make_unique<BusMeeting>(); }},
                                         Kind{"RuntimeSocket",
                                              [] { return std::make_unique<SocketMeeting>(); }}),
                         [](const testing::TestParamInfo<Kind>& kind) { return kind.param.name; });

TEST(SessionBusCopies, FailsClearlyWithoutABus) {
    try {
        // The connection is made in the constructor, so a missing bus shows here as an exception
        // and not at the first request.
        SessionBusCopies copies([] { return SdBus::at("unix:path=/nonexistent/bus"); }, name,
                                std::make_shared<LinesAppLog>(), geteuid());
        FAIL() << "a copy came up without a bus";
    } catch (const quenmire::system::BusError& error) {
        EXPECT_EQ(error.description(),
                  "could not connect to the bus at unix:path=/nonexistent/bus: no such file or directory");
    }
}

// A process of another user that has asked for the name on the bus, in a
// child that runs as nobody; it gives the name back when the object goes.
class ForeignClaim {
  public:
    explicit ForeignClaim(const std::string& address) {
        // Two pipes, one for each direction: through `ready` the child sends one byte once it has
        // asked for the name, and `hold` keeps it alive until the parent closes its end.
        int ready[2];
        int hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            // The child must drop its own copy of the write end, or its read below would not see
            // the pipe close when the parent lets go.
            close(hold[1]);
            // The order matters: once the user is changed the process has lost the right to change
            // its groups, so setuid comes last.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
            // The connection is opened by the child after it has changed its user, because the bus
            // takes a client's user from the process that connects.
            sd_bus* bus = nullptr;
            if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
                sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0 ||
                sd_bus_request_name(bus, name.c_str(), SD_BUS_NAME_QUEUE) < 0)
                _exit(1);
            char byte = 'r';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            // Holds the name until the test closes its end.
            while (read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // The end of the process closes its connection and with it the claim to the name.
            // _exit skips the exit handlers that the child inherited from the test program.
            _exit(0);
        }
        // If the parent kept this end open, its read below would wait forever for a child that
        // ended without writing.
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char byte = 0;
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // When the child ends early the read returns 0 and the byte stays 0, so this is true only
        // if the request for the name went through.
        claimed_ = byte == 'r';
        close(ready[0]);
    }
    ~ForeignClaim() {
        // Closing the pipe is what ends the child, so it has to come before the wait; the other
        // way round both would wait for each other.
        if (hold_ >= 0) close(hold_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    ForeignClaim(const ForeignClaim&) = delete;
    ForeignClaim& operator=(const ForeignClaim&) = delete;

    bool claimed() const { return claimed_; }

  private:
    // Stays -1 when no child was started, and the destructor then waits for nothing.
    pid_t child_ = -1;
    int hold_ = -1;
    bool claimed_ = false;
};

// Anyone on the bus may queue for the name: a process of another user there
// is no copy, and this one must not hand over to it nor ask it anything.
TEST(SessionBusCopies, CountsOnlyTheCopiesOfThisUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
    // Before any thread of the test starts, as the child is forked.
    PrivateBus bus({}, PrivateBus::Users::anyone);
    ForeignClaim foreign(bus.address());
    ASSERT_TRUE(foreign.claimed());
    auto open = [&](std::shared_ptr<LinesAppLog> log) {
        return std::make_unique<SessionBusCopies>([address = bus.address()] { return SdBus::at(address); },
                                                  name, std::move(log), geteuid());
    };
    auto log = std::make_shared<LinesAppLog>();
    auto first = open(log);
    // The foreign process has asked for the name by now and still does not count.
    EXPECT_EQ(first->otherCopies(), 0);
    auto second = open(std::make_shared<LinesAppLog>());
    // One and not two: the second copy of this user is counted, the foreign process beside it is
    // not.
    EXPECT_EQ(first->otherCopies(), 1);
    first->postShowPanel({});
    EXPECT_TRUE(log->lines->all().empty()) << log->lines->all().front();
}

// A copy of an earlier install, still running after an upgrade: it serves
// showPanel without the launch's identity, on a connection and thread of
// its own.
class EarlierCopy {
  public:
    explicit EarlierCopy(const std::string& address) : state_(std::make_shared<State>(SdBus::at(address))) {
        // The object path follows from the name: com.quenmirelabs.viewer.server becomes
        // /com/quenmirelabs/viewer/server.
        std::string path = "/" + name;
        std::replace(path.begin(), path.end(), '.', '/');
        sd_bus* bus = state_->bus.get();
        // The object is registered before the name is requested, so whoever finds the name also
        // finds showPanel behind it.
        if (sd_bus_add_object_vtable(bus, &state_->object, path.c_str(), name.c_str(), vtable, state_.get()) <
                0 ||
            sd_bus_request_name(bus, name.c_str(), SD_BUS_NAME_QUEUE) < 0)
            throw std::runtime_error("the earlier copy could not take its place on the bus");
        // Started last, because a bus connection must not be used by two threads at once: the
        // constructor is done with it, and from here it belongs to this thread. The thread holds
        // its own reference to the state.
        thread_ = std::thread([state = state_] { serveUntil(state->bus.get(), state->stop.fd()); });
    }
    ~EarlierCopy() {
        // The thread has to be told to stop before it is joined, as it otherwise goes on serving
        // calls.
        state_->stop.ring();
        thread_.join();
    }
    EarlierCopy(const EarlierCopy&) = delete;
    EarlierCopy& operator=(const EarlierCopy&) = delete;

    int shown() const { return state_->shown; }

  private:
    struct State {
        explicit State(SdBus connection) : bus(std::move(connection)) {}
        // Runs before the members are destroyed, so the slot is released while its connection
        // still exists.
        ~State() { sd_bus_slot_unref(object); }
        SdBus bus;
        sd_bus_slot* object = nullptr;
        WakeEvent stop;
        // Atomic because the serving thread raises it while the test's thread reads it.
        std::atomic<int> shown = 0;
    };
    static int showPanelCalled(sd_bus_message* call, void* userdata, sd_bus_error*) {
        // The state arrives as the userdata that was registered with the object. It is counted
        // before the reply goes out, so a caller that has its answer finds the count already
        // raised.
        ++static_cast<State*>(userdata)->shown;
        return sd_bus_reply_method_return(call, "");
    }
    // showPanel is declared with an empty argument signature, so sd-bus turns down a call that
    // carries an identity; this is what makes the copy an earlier one. The unprivileged flag opens
    // the method to ordinary callers.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("showPanel", "", "", showPanelCalled, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

TEST(SessionBusCopies, AsksACopyOfAnEarlierInstallToShowItsPanelWithoutTheIdentity) {
    PrivateBus bus;
    EarlierCopy earlier(bus.address());
    auto log = std::make_shared<LinesAppLog>();
    SessionBusCopies asking([address = bus.address()] { return SdBus::at(address); }, name, log, geteuid());
    asking.postShowPanel({"launcher-42_TIME1234"});
    // Read without waiting, so postShowPanel must have had the answer of the earlier copy before
    // it returned.
    EXPECT_EQ(earlier.shown(), 1);
    // Having to leave the identity out is no failure worth a line.
    EXPECT_TRUE(log->lines->all().empty()) << log->lines->all().front();
}

TEST(RuntimeSocketCopies, RemovesTheSocketOfACopyThatEndedWithoutTidyingUp) {
    SocketMeeting meeting;
    Copy running(meeting);
    // A socket that was bound and closed: nobody listens there any more.
    const std::string stale = meeting.folder() + "/1-00000000";
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        stale.copy(address.sun_path, stale.size());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Closing the descriptor does not remove the file that bind made. What stays behind is a
        // socket that refuses connections, as after a copy that was killed.
        close(fd);
    }
    // Counting is also what tidies up: the dead socket is not counted, and its file is gone after
    // the call.
    EXPECT_EQ(running.copies->otherCopies(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    // A socket that somebody listens on must survive the same tidying and be counted.
    Copy second(meeting);
    EXPECT_EQ(running.copies->otherCopies(), 1);
}

// Whether a connection to the socket at `path` is answered by the other
// end closing it, as a refused request is; waits for that answer.
bool closedOnConnecting(const std::string& path) {
    quenmire::support::FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() writes no terminating zero; the zeroed struct and the byte held back here provide it.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    // Keeps the test from hanging when no answer comes: after 20 seconds recv fails with -1, which
    // gives false.
    timeval limit{.tv_sec = 20, .tv_usec = 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    // A result of 0 means that the other end closed the connection without sending anything.
    return recv(fd.get(), &byte, 1, 0) == 0;
}

TEST(RuntimeSocketCopies, UsesOnlyAFolderOfThisUserThatNobodyElseMayWrite) {
    struct Case {
        std::string name;
        // Makes what stands at `path`; false when this process may not.
        std::function<bool(const TemporaryFolder& runtime, const std::string& path)> make;
        // What the failure must say after the path of the folder.
        std::string ending;
    };
    const std::vector<Case> cases{
        {"a folder that anyone may write",
         [](const TemporaryFolder&, const std::string& path) {
             // The mode given to mkdir is cut by the umask, with 022 for instance from 0777 to
             // 0755, so the wide mode is set by a chmod of its own.
             return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0777) == 0;
         },
         " may be written by other users; it is not used until only its owner may"},
        {"a folder that its group may write",
         [](const TemporaryFolder&, const std::string& path) {
             return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0770) == 0;
         },
         " may be written by other users; it is not used until only its owner may"},
        {"a folder of another user",
         [](const TemporaryFolder&, const std::string& path) {
             // For anyone but root this gives false before the path is touched, and the case is
             // skipped.
             return geteuid() == 0 && mkdir(path.c_str(), 0700) == 0 &&
                    chown(path.c_str(), 65534, 65534) == 0;
         },
         " belongs to user 65534; it is not used"},
        {"a link to a folder of this user's",
         [](const TemporaryFolder& runtime, const std::string& path) {
             // The folder behind the link has the right owner and mode, so the link itself is the
             // one thing left to object to.
             return mkdir((runtime / "elsewhere").c_str(), 0700) == 0 &&
                    symlink((runtime / "elsewhere").c_str(), path.c_str()) == 0;
         },
         " is not a folder; it is not used"},
    };
    for (const auto& [what, make, ending] : cases) {
        // A new runtime folder for each case, so that the entries counted below come from this
        // case alone.
        TemporaryFolder runtime;
        const std::string folder = runtime / name;
        // Only root can give a folder to another user.
        if (!make(runtime, folder)) continue;
        try {
            RuntimeSocketCopies copies(folder, std::make_shared<LinesAppLog>(), geteuid());
            ADD_FAILURE() << "the copies met in " << what;
        } catch (const RuntimeSocketCopies::Unavailable& error) {
            // The spaces on both sides make sure that the path is named whole and not as part of a
            // longer one.
            EXPECT_NE(error.description().find(" " + folder + " "), std::string::npos) << error.description();
            EXPECT_TRUE(error.description().ends_with(ending)) << what << ": " << error.description();
        }
        // The cases leave one entry in the runtime folder, the folder they made; the link case
        // leaves two, the link and the folder it points to.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtime.path()), {}),
                  what.starts_with("a link") ? 2 : 1)
            << what << ": nothing was made in it";
    }
}

TEST(RuntimeSocketCopies, AsksAndRemovesNothingButSockets) {
    SocketMeeting meeting;
    Copy running(meeting);
    // The same name as the leftover socket that is removed in
    // RemovesTheSocketOfACopyThatEndedWithoutTidyingUp, so it is the type of the file that must
    // keep it from being removed.
    const std::string file = meeting.folder() + "/1-00000000";
    const std::string fifo = meeting.folder() + "/2-00000000";
    const std::string folder = meeting.folder() + "/3-00000000";
    std::ofstream(file) << "kept";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The three entries stand among the sockets and still count as no copies.
    EXPECT_EQ(running.copies->otherCopies(), 0);
    running.copies->postShowPanel({});
    for (const auto& path : {file, fifo, folder})
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    // The content shows that the request was not written into the file either.
    EXPECT_EQ(TemporaryFolder::read(file), "kept");
}

// Whoever may connect must not fill the log with refusals.
TEST(RuntimeSocketCopies, SaysRefusedRequestsAtMostOnceEveryTenSeconds) {
    TestSupport::FakeClock clock;
    TemporaryFolder runtime;
    const std::string folder = runtime / name;
    auto log = std::make_shared<LinesAppLog>();
    // The accepted user is one above that of this process, so the connections made below are
    // refused. The copy reads the time from the fake clock, and the test moves it by hand.
    RuntimeSocketCopies others(folder, log, geteuid() + 1, clock.function());
    // The copy picks the file name of its socket itself; in this new folder it is the first and
    // only entry.
    const std::string socket =
        folder + "/" + std::filesystem::directory_iterator(folder)->path().filename().string();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(closedOnConnecting(socket)) << i;
    // Of the 50 refusals the first is written and the other 49 are only counted. The log is read
    // at once, so the line has to be written before the connection is closed.
    EXPECT_EQ(log->lines->count("refused "), 1);
    // Ten seconds later the next refusal is written again, and it reports the 49 that were held
    // back.
    clock.advance(10);
    ASSERT_TRUE(closedOnConnecting(socket));
    ASSERT_EQ(log->lines->count("refused "), 2) << log->lines->all().back();
    EXPECT_TRUE(log->lines->all().back().ends_with(", not from user " + std::to_string(geteuid() + 1) +
                                                   " (and 49 more since the last such line)"))
        << log->lines->all().back();
}

// With no descriptor left the copy cannot take a waiting connection: it
// says so once in a while and tries again after a pause, as the listeners
// do, and takes the connection once it can.
TEST(RuntimeSocketCopies, WaitsForAFreeDescriptorToTakeARequest) {
    TestSupport::FakeClock clock;
    TemporaryFolder runtime;
    const std::string folder = runtime / name;
    auto log = std::make_shared<LinesAppLog>();
    RuntimeSocketCopies running(folder, log, geteuid(), clock.function());
    auto asked = std::make_shared<Lines>();
    running.observe({}, [asked](const StartupIdentity&) { asked->add("showPanel"); });
    const std::string socket =
        folder + "/" + std::filesystem::directory_iterator(folder)->path().filename().string();
    // Made while descriptors are still to be had. The leading colons are needed because the local
    // `socket` hides the function.
    quenmire::support::FileDescriptor asking(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.copy(address.sun_path, sizeof address.sun_path - 1);

    // UndefinedBehaviorSanitizer checks a virtual call's object through a
    // pipe, which it cannot make once no descriptor is left, unless it has
    // checked that type before: the log's is checked here.
    static_cast<quenmire::tray::AppLog&>(*log).write("before");

    TestSupport::NoFreeDescriptors noFree;
    ASSERT_TRUE(noFree.limited());
    // The kernel completes a connection to a listening socket before anyone accepts it, so both
    // calls can succeed now; the 9 bytes of "showPanel" wait with the connection. The outcomes are
    // stored and checked after lift(), when descriptors are available again.
    const bool connected =
        connect(asking.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(asking.get(), "showPanel", 9, MSG_NOSIGNAL) == 9;
    const bool said = eventually([&] { return log->lines->count("the other copies: could not take") == 1; });
    // Ten seconds on the fake clock let the same failure be written a second time.
    clock.advance(10);
    const bool saidAgain =
        eventually([&] { return log->lines->count("the other copies: could not take") == 2; });
    noFree.lift();
    close(noFree.viewer());

    ASSERT_TRUE(connected);
    EXPECT_TRUE(said);
    EXPECT_TRUE(saidAgain);
    // The connection made while none could be taken is not lost: its request is carried out once a
    // descriptor is free.
    EXPECT_TRUE(eventually([&] { return asked->all() == std::vector<std::string>{"showPanel"}; }));
    // Exactly two lines, although the shortage may have been met more often; errno 24 is EMFILE,
    // the limit on the descriptors of one process.
    EXPECT_EQ(
        log->lines->count("the other copies: could not take a connection (Too many open files, errno 24)"),
        2);
}

TEST(RuntimeSocketCopies, FailsClearlyWhereNoSocketCanBeMade) {
    TemporaryFolder runtime;
    // A Unix socket address on Linux has room for 108 bytes of path, so 120 characters are too
    // many wherever the temporary folder lies.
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
        TestSupport::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        // The runtime folder comes from the map passed in, while the bus address is taken from the
        // environment of the process, which is why the test has to change that one for a while.
        auto copies = quenmire::system::openRunningCopies({{"XDG_RUNTIME_DIR", runtime.path()}}, log);
        EXPECT_NE(dynamic_cast<SessionBusCopies*>(copies.get()), nullptr);
        // Where a bus answers, the runtime folder must be left untouched.
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    // Holds until the end of the test, so the two checks below both run without a session bus.
    TestSupport::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    {
        auto copies = quenmire::system::openRunningCopies({{"XDG_RUNTIME_DIR", runtime.path()}}, log);
        EXPECT_NE(dynamic_cast<RuntimeSocketCopies*>(copies.get()), nullptr);
        // The single entry is the socket of the copy just opened.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
        // The log is shared with the first block and must hold just this one line, so opening over
        // the bus wrote nothing.
        EXPECT_EQ(
            log->lines->all(),
            std::vector<std::string>{"no session bus (could not connect to the user's bus: no such file or "
                                     "directory): the other copies are found through sockets in " +
                                     folder});
    }
    // No runtime folder at all, and one given as a relative path: neither names a usable place, so
    // both must fail and not fall back to another folder.
    for (const quenmire::support::Environment& environment :
         {quenmire::support::Environment{}, {{"XDG_RUNTIME_DIR", "run/user"}}}) {
        EXPECT_THROW(quenmire::system::openRunningCopies(environment, log), RuntimeSocketCopies::Unavailable);
    }
}

} // namespace
