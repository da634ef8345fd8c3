#pragma once

#include "ServerProcess.h"
#include "TemporaryFolder.h"
#include "WireClients.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>
#include <string.h>

namespace ProgramTests {

inline constexpr const char* thePassword = "correct horse";
inline constexpr std::uint16_t rfbPort = 5900;
inline constexpr std::uint16_t dropPort = 5910;

// One quenmire-server in a home of its own, inside the test's own network
// namespace. Ready once the file drop, which starts last, says so. Every
// run ends with SIGTERM (or SIGINT or SIGHUP), which must end it with status
// 0 and leave neither a listening port nor a part file behind.
class ServerProgram : public ::testing::Test {
  protected:
    TestSupport::TemporaryFolder home;

    std::string dropFolder() const { return home.path() + "/Desktop"; }

    void setPassword(const std::string& text) {
        ServerProcess::Outcome setup = ServerProcess::run({"--setup"}, home.path(), text + "\n");
        ASSERT_EQ(setup.status, 0) << setup.errors;
    }

    void startServer(const std::vector<std::string>& arguments, const ServerProcess::Variables& extra = {}) {
        server = std::make_unique<ServerProcess>(arguments, home.path(), extra);
        ASSERT_TRUE(server->waitForLine("file transfer on :5910")) << server->log();
    }

    void stopServer(int signal = SIGTERM) {
        ASSERT_TRUE(server);
        std::optional<int> status = server->stop(signal);
        EXPECT_EQ(status, 0) << server->log();
        EXPECT_TRUE(server->waitForLine("stopping on SIG" + std::string(sigabbrev_np(signal))))
            << server->log();
        EXPECT_FALSE(Connection::canConnect(rfbPort)) << "port 5900 is let go";
        EXPECT_FALSE(Connection::canConnect(dropPort)) << "port 5910 is let go";
        EXPECT_EQ(partFiles(dropFolder()), 0) << "no part file is left";
        server.reset();
    }

    void TearDown() override {
        if (server) stopServer();
    }

    static int partFiles(const std::string& folder) {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().filename().string().rfind(".quenmire-transfer-", 0) == 0) ++count;
        return count;
    }

    std::unique_ptr<ServerProcess> server;
};

} // namespace ProgramTests
