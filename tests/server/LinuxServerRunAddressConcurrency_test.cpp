/*
 * Starts a whole server run with made-up network interfaces and checks the line that tells where
 * viewers can connect. The run logs from its own threads into a Log guarded by a mutex, and the
 * test sleeps on its condition variable until the line appears. The run is stopped and destroyed
 * before the lines are counted.
 */
#include "server/LinuxServerRun.h"

#include "NoDesktop.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace quenmire::desktop;
using namespace quenmire::server;

namespace {

using quenmire::network::InterfaceAddress;
using quenmire::server::LinuxServerRun;
using TestSupport::NoDesktop;
using TestSupport::TemporaryFolder;

// Lines that the run's threads log, and a wait for one of them.
struct Log {
    std::mutex lock;
    std::condition_variable added;
    std::vector<std::string> lines;

    void add(const std::string& line) {
        {
            std::lock_guard guard(lock);
            lines.push_back(line);
        }
        added.notify_all();
    }
    bool waitFor(const std::string& line) {
        std::unique_lock guard(lock);
        // The lines are searched before sleeping as well as after each wake-up, so a line logged
        // before the call is found at once. After ten seconds without it the result is false.
        return added.wait_for(guard, std::chrono::seconds(10),
                              [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
};

} // namespace

TEST(LinuxServerRunConcurrency, LogsWhereViewersCanConnect) {
    TemporaryFolder home;
    auto log = std::make_shared<Log>();
    LinuxServerRun::Setup setup;
    setup.environment = {{"HOME", home.path()}};
    setup.desktop = std::make_shared<NoDesktop>();
    setup.host = "test";
    setup.log = [log](const std::string& line) { log->add(line); };
    setup.rfbPort = 0;
    setup.fileDropPort = 0;
    // Of the loopback, virtual and wired addresses, the expected line names just the wired one.
    setup.interfaces = [] {
        return std::vector<InterfaceAddress>{
            {"lo", InterfaceAddress::Kind::other, {127, 0, 0, 1}, true, true, 8},
            {"docker0", InterfaceAddress::Kind::virtual_, {172, 17, 0, 1}, true, false, 16},
            {"eth0", InterfaceAddress::Kind::wired, {192, 168, 1, 20}, true, false, 24},
        };
    };
    const std::string reachable = "reachable at 192.168.1.20 (eth0) -- a viewer that does not list this "
                                  "server can connect to that address";
    {
        LinuxServerRun run(std::move(setup));
        run.start();
        ASSERT_TRUE(log->waitFor(reachable));
        run.stop();
    }
    std::lock_guard guard(log->lock);
    EXPECT_EQ(std::count(log->lines.begin(), log->lines.end(), reachable), 1);
    // Said once the file drop has started, and the watch is gone with the run.
    auto fileDrop = std::find_if(log->lines.begin(), log->lines.end(), [](const std::string& line) {
        return line.starts_with("file transfer on :");
    });
    // Compares positions in the log. A missing file-transfer line would give the end position,
    // which is past the other, and fail as well.
    EXPECT_LT(fileDrop - log->lines.begin(),
              std::find(log->lines.begin(), log->lines.end(), reachable) - log->lines.begin());
}
