/*
 * Drives whole file transfers over a real connection and compares the bytes, saved files and log
 * lines with what is expected. An exchange runs in a fixed order: both sides send the greeting,
 * the server says whether a password is needed and checks the answer if so, the client sends a
 * header, and the data follows a go-ahead and is answered by a final reply. The tests break off or
 * spoil that order at different points. Server hooks and settings are put in place before the rig
 * starts, as the transfers run on other threads.
 */
#include "network/FileTransferServer.h"

#include "rfb/PasswordAuthenticator.h"
#include "rfb/auth/VNCAuthResponse.h"

#include "DropRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quenmire::rfb;
using namespace quenmire::network;
using TestSupport::DropClient;
using TestSupport::DropRig;
using TestSupport::eventually;
using TestSupport::goAhead;
using TestSupport::password;
using TestSupport::refused;
using TestSupport::saved;
using TestSupport::withPassword;

namespace {

// Predictable bytes 0, 1, 2 and so on, so a test can tell that the challenge really comes from the
// server's random source.
std::vector<std::uint8_t> countingChallenge(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xFF = 1. Pieces saved twice, lost or out of order therefore show up in a
// comparison.
std::string content(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Sends one file without a password and gives the final reply.
std::optional<DropClient::Reply> drop(const DropRig& rig, const std::string& name, const std::string& data) {
    DropClient client(rig.port);
    // A byte of 0 means that no password is asked for. Against a rig with a password this gives
    // nothing, as does a header that is refused; only a refusal that comes after the go-ahead is
    // returned as a reply.
    if (!client.greet() || client.read(1) != std::vector<std::uint8_t>{0}) return std::nullopt;
    client.sendHeader(name, data.size());
    if (client.readReply() != goAhead) return std::nullopt;
    client.send(data);
    return client.readReply();
}

// Greets, answers the challenge with `answer`, and gives the result byte.
std::vector<std::uint8_t> authenticate(const DropClient& client, const std::string& answer) {
    // The byte 1 announces a challenge of 16 bytes. An empty result means that the exchange never
    // got that far, which differs from both 0 for accepted and 1 for a wrong password.
    if (!client.greet() || client.read(1) != std::vector<std::uint8_t>{1}) return {};
    std::vector<std::uint8_t> challenge = client.read(16);
    client.send(quenmire::rfb::VNCAuthResponse::response(challenge, answer));
    return client.read(1);
}

} // namespace

TEST(FileDropExchange, SavesADroppedFileByteForByte) {
    DropRig rig(withPassword);
    rig.server->randomBytes = countingChallenge;
    rig.start();
    EXPECT_EQ(rig.log->all(),
              std::vector<std::string>{"file transfer on :" + std::to_string(rig.port) + " -> " + rig.drop});

    const std::string data = content(200'000); // several pieces
    DropClient client(rig.port);
    // Spelled out step by step instead of using the helpers, so that the bytes on the wire are
    // pinned here.
    EXPECT_EQ(client.readText(4), "QFT1");
    client.send("QFT1");
    EXPECT_EQ(client.read(1), std::vector<std::uint8_t>{1});
    std::vector<std::uint8_t> challenge = client.read(16);
    EXPECT_EQ(challenge, countingChallenge(16));
    client.send(quenmire::rfb::VNCAuthResponse::response(challenge, password));
    EXPECT_EQ(client.read(1), std::vector<std::uint8_t>{0});
    client.sendHeader("report.pdf", data.size());
    // The go-ahead as raw bytes: a zero status and no text.
    EXPECT_EQ(client.read(3), (std::vector<std::uint8_t>{0, 0, 0}));
    client.send(data);
    EXPECT_EQ(client.readReply(), saved(rig.drop + "/report.pdf"));
    // The server closes after the final reply, so one connection carries one file.
    EXPECT_EQ(client.readToEnd(), "");

    EXPECT_EQ(TestSupport::TemporaryFolder::read(rig.drop + "/report.pdf"), data);
    EXPECT_EQ(rig.names(), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(rig.received->all(), std::vector<std::string>{rig.drop + "/report.pdf"});
    EXPECT_EQ(rig.log->all().size(), 1u) << "a received file is not logged";
}

TEST(FileDropExchange, SavesNamesSafely) {
    DropRig rig;
    rig.start();
    std::filesystem::create_directories(rig.drop);
    // Put there beforehand to show that a drop takes another name rather than replacing a file it
    // did not save itself.
    std::ofstream(rig.drop + "/existing.txt") << "old";

    const std::string han = "\xE6\xBC\xA2";
    std::string cjk;
    for (int i = 0; i < 120; ++i)
        cjk += han;
    struct Case {
        std::string sent;
        std::string saved;
    };
    // The cases share one folder and run in order, so the second photo.jpg finds the first and
    // becomes number 2. The number goes before the last extension, as in archive.tar (2).gz. Long
    // names are cut to at most 247 bytes with the extension kept: 243 + 4 for the run of a's. The
    // three-byte characters stop at 82, or 246 bytes, because an 83rd would make 249 and must not
    // be split.
    const Case cases[] = {
        {"../../etc/passwd", "passwd"},
        {"C:\\Temp\\report.pdf", "report.pdf"},
        {"bell\x07.txt", "dropped-file"},
        {"photo.jpg", "photo.jpg"},
        {"photo.jpg", "photo (2).jpg"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {std::string(300, 'a') + ".txt", std::string(243, 'a') + ".txt"},
        {cjk, cjk.substr(0, 82 * 3)},
        {"bad\xFFutf8.txt", "bad\xEF\xBF\xBDutf8.txt"},
        {"existing.txt", "existing (2).txt"},
        {".bashrc", ".bashrc"}, // the drop folder is not the home folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(drop(rig, c.sent, "data"), saved(rig.drop + "/" + c.saved)) << c.sent;
    EXPECT_EQ(TestSupport::TemporaryFolder::read(rig.drop + "/existing.txt"), "old");
    EXPECT_EQ(TestSupport::TemporaryFolder::read(rig.drop + "/" + cjk.substr(0, 82 * 3)), "data");
    EXPECT_FALSE(rig.hasPartFiles());
}

TEST(FileDropExchange, UnhidesNamesDroppedIntoTheHomeFolderOnly) {
    using Setup = quenmire::network::FileTransferServer::Setup;
    struct Case {
        const char* name;
        std::function<void(Setup&)> home;
        std::string bashrc;
    };
    // A leading dot is dropped only when the two folders are the same, where a file such as
    // .bashrc would take effect. Having some other home folder, or none, leaves the name alone.
    const Case cases[] = {
        {"the drop folder is the home folder", [](Setup& setup) { setup.home = setup.destination; },
         "bashrc"},
        {"another home folder", [](Setup& setup) { setup.home = "/home/ada"; }, ".bashrc"},
        {"no home folder", [](Setup& setup) { setup.home.reset(); }, ".bashrc"},
    };
    for (const auto& c : cases) {
        DropRig rig(c.home);
        rig.start();
        EXPECT_EQ(drop(rig, ".bashrc", "x"), saved(rig.drop + "/" + c.bashrc)) << c.name;
    }
    DropRig home([](Setup& setup) { setup.home = setup.destination; });
    home.start();
    // A name made up of dots alone has nothing left once they are gone, so the fallback name is
    // used.
    EXPECT_EQ(drop(home, "...", "x"), saved(home.drop + "/dropped-file"));
}

TEST(FileDropExchange, SavesAnEmptyFile) {
    DropRig rig;
    rig.start();
    // No data follows the go-ahead, so the final reply must come without the server waiting for
    // any.
    EXPECT_EQ(drop(rig, "empty.txt", ""), saved(rig.drop + "/empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(rig.drop + "/empty.txt"), 0u);
}

TEST(FileDropExchange, CreatesPartFilesWithoutExecuteBits) {
    DropRig rig;
    std::filesystem::create_directories(rig.drop);
    // Written by the hook on a server thread and read here. It stays -1 if the part file was not
    // found under the expected name, which fails the check below.
    std::atomic<int> seen = -1;
    rig.server->afterEachReceive = [&rig, &seen](std::int64_t) {
        struct stat status {};
        if (stat((rig.drop + "/.quenmire-transfer-00000000-0000-4000-8000-000000000001.part").c_str(),
                 &status) == 0)
            seen = static_cast<int>(status.st_mode & 0777);
    };
    rig.start();
    // The mask can be read only by setting it, so it is put back at once, before the server
    // creates the file. With a mask of 022 the expected mode is 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(drop(rig, "a.txt", "x"), saved(rig.drop + "/a.txt"));
    EXPECT_EQ(seen, static_cast<int>(0666 & ~mask));
}

TEST(FileDropExchange, NeverWritesThroughAPlantedLink) {
    DropRig rig;
    std::filesystem::create_directories(rig.drop);
    std::string target = rig.root / "target";
    std::ofstream(target) << "precious";
    // The link sits at the name the first transfer will use for its part file. Opening that name
    // must fail rather than follow the link and overwrite the target.
    std::filesystem::create_symlink(
        target, rig.drop + "/.quenmire-transfer-00000000-0000-4000-8000-000000000001.part");
    rig.start();
    // The refusal arrives as the final reply, after the go-ahead, since the header itself was
    // acceptable.
    EXPECT_EQ(drop(rig, "a.txt", "overwrite"), refused("the file couldn\u2019t be saved"));
    EXPECT_EQ(TestSupport::TemporaryFolder::read(target), "precious");
}

TEST(FileDropExchange, RefusesHeadersBeyondTheLimits) {
    DropRig rig;
    rig.start();
    struct Case {
        std::string name;
        std::uint64_t size;
        DropClient::Reply reply;
    };
    // Both limits are inclusive: 4096 bytes of name and a size of 5,000,000,000 pass, and one more
    // of either is refused. The accepted cases send no data and simply hang up.
    const Case cases[] = {
        {std::string(4096, 'n'), 1, goAhead},
        {std::string(4097, 'n'), 1, refused("the file name is too long")},
        {"big.iso", 5'000'000'000, goAhead},
        {"big.iso", 5'000'000'001, refused("the file is too large")},
    };
    for (const auto& c : cases) {
        DropClient client(rig.port);
        ASSERT_TRUE(client.greet());
        EXPECT_EQ(client.read(1), std::vector<std::uint8_t>{0});
        client.sendHeader(c.name, c.size);
        EXPECT_EQ(client.readReply(), c.reply) << c.name.size() << " bytes, size " << c.size;
        if (c.reply != goAhead) {
            EXPECT_EQ(client.readToEnd(), "") << "a refused header ends the connection";
        }
    }
}

TEST(FileDropExchange, RefusesAFileThatLeavesTooLittleSpace) {
    DropRig rig;
    rig.start();
    // 1,000,000 free of 10,000,000: 500,000 are kept free.
    rig.setFreeSpace(FreeSpace{1'000'000, 10'000'000});
    DropClient holding(rig.port);
    ASSERT_TRUE(holding.greet());
    holding.read(1);
    // Sends nothing after its go-ahead for now, so all 400,000 bytes remain to come while the
    // other files are tried.
    holding.sendHeader("first.bin", 400'000);
    ASSERT_EQ(holding.readReply(), goAhead);

    struct Case {
        std::uint64_t size;
        DropClient::Reply reply;
        std::string line;
    };
    // With 500,000 kept free, 600,000 is too much by itself. 300,000 would fit alone, but 300,000
    // + 400,000 + 500,000 comes to 1,200,000 and exceeds the 1,000,000 free, so the reply mentions
    // the other files.
    const Case cases[] = {
        {600'000, refused("there isn\u2019t enough free space for it where it would be saved"),
         "file transfer: refused a file of 600000 bytes: 1000000 bytes are free in " + rig.drop +
             "; 500000 are to be left free for the rest of this computer"},
        {300'000,
         refused(
             "there isn\u2019t enough free space for it where it would be saved, counting the files arriving "
             "there now"),
         ""},
    };
    for (const auto& c : cases) {
        DropClient client(rig.port);
        ASSERT_TRUE(client.greet());
        client.read(1);
        client.sendHeader("second.bin", c.size);
        EXPECT_EQ(client.readReply(), c.reply) << c.size;
        // An empty line means that the case leaves the log unchecked.
        if (!c.line.empty()) {
            EXPECT_TRUE(
                rig.log->has(c.line + ", and 400000 are still to come for 1 other file arriving there"))
                << rig.log->all().back();
        }
    }

    holding.send(content(400'000));
    EXPECT_EQ(holding.readReply(), saved(rig.drop + "/first.bin"));
    // Waits for the server to close the connection before the next drop depends on the room this
    // file had claimed.
    EXPECT_EQ(holding.readToEnd(), "");
    // The first file's claim is gone: the same file now fits.
    EXPECT_EQ(drop(rig, "second.bin", content(300'000)), saved(rig.drop + "/second.bin"));
}

TEST(FileDropExchange, TakesFilesWhenFreeSpaceCannotBeRead) {
    DropRig rig;
    rig.setFreeSpace(std::nullopt);
    rig.start();
    EXPECT_EQ(drop(rig, "a.txt", "a"), saved(rig.drop + "/a.txt"));
    EXPECT_EQ(drop(rig, "b.txt", "b"), saved(rig.drop + "/b.txt"));
    // Two files were taken but the warning appears once, so a volume that cannot be read does not
    // fill the log.
    EXPECT_EQ(rig.log->count("file transfer: cannot tell"), 1);
    EXPECT_TRUE(rig.log->has("file transfer: cannot tell how much space is free in " + rig.drop +
                             " (errno 5); files are taken without that check"));
}

TEST(FileDropExchange, SavesUnmarkedWhenTheMarkFails) {
    DropRig rig;
    // The mark is an extra: a failure to set it must cost neither the file nor the reply, and is
    // logged once for both drops.
    rig.server->markReceived = [](const std::string&) { throw std::runtime_error("not supported"); };
    rig.start();
    EXPECT_EQ(drop(rig, "a.txt", "a"), saved(rig.drop + "/a.txt"));
    EXPECT_EQ(drop(rig, "b.txt", "b"), saved(rig.drop + "/b.txt"));
    EXPECT_EQ(rig.log->count("file transfer: cannot mark"), 1);
    EXPECT_TRUE(rig.log->has("file transfer: cannot mark the files saved in " + rig.drop +
                             " as from another computer (not supported); they are saved without the mark"));
}

TEST(FileDropExchange, LeavesNothingOfACutTransfer) {
    DropRig rig;
    rig.setFreeSpace(FreeSpace{1'000'000, 10'000'000});
    rig.start();
    {
        DropClient client(rig.port);
        ASSERT_TRUE(client.greet());
        client.read(1);
        client.sendHeader("cut.bin", 400'000);
        ASSERT_EQ(client.readReply(), goAhead);
        client.send(content(1000));
        // Makes sure the server has begun writing before the client goes out of scope and hangs
        // up; otherwise there might be nothing to clean up and the test would prove little.
        ASSERT_TRUE(eventually([&] { return rig.hasPartFiles(); }));
    }
    // The server notices the hang-up on its own thread, so the clean-up is waited for rather than
    // expected at once.
    EXPECT_TRUE(eventually([&] { return !rig.hasPartFiles() && rig.server->transfersInUse() == 0; }));
    EXPECT_EQ(rig.names(), std::vector<std::string>{});
    // Its claim went with it: a file that needs all the room fits again.
    EXPECT_EQ(drop(rig, "whole.bin", content(500'000)), saved(rig.drop + "/whole.bin"));
}

TEST(FileDropExchange, ClosesOnABadGreetingOrHeader) {
    DropRig rig;
    rig.start();
    {
        DropClient client(rig.port);
        EXPECT_EQ(client.readText(4), "QFT1");
        client.send("QFT2");
        EXPECT_EQ(client.readToEnd(), "");
    }
    // The client keeps its side open after these few bytes, so the end it reads comes from the
    // server, with no reply before it.
    for (std::vector<std::uint8_t> header :
         {std::vector<std::uint8_t>{2}, std::vector<std::uint8_t>{1, 0, 0}}) {
        DropClient client(rig.port);
        ASSERT_TRUE(client.greet());
        client.read(1);
        client.send(header);
        EXPECT_EQ(client.readToEnd(), "");
    }
}

TEST(FileDropExchange, ClosesAViewerThatDoesNotEchoInTime) {
    DropRig rig;
    // With no time allowed for a step, the wait for the echo runs out at once. The client still
    // gets the greeting, which is sent first.
    rig.server->handshakeDeadlines.step = 0;
    rig.start();
    DropClient client(rig.port);
    EXPECT_EQ(client.readToEnd(), "QFT1");
}

TEST(FileDropExchange, CountsAWrongPassword) {
    DropRig rig(withPassword);
    std::atomic<bool> wentAhead = false;
    rig.server->beforeGoAhead = [&wentAhead] { wentAhead = true; };
    rig.start();
    DropClient client(rig.port);
    EXPECT_EQ(authenticate(client, "wrong"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(client.readToEnd(), "");
    EXPECT_FALSE(wentAhead);
    // The client can see the close before the log line is written, so the line is waited for.
    EXPECT_TRUE(eventually([&] {
        return rig.log->has("file transfer: wrong password from 127.0.0.1 (counted as 127.0.0.0/8)");
    }));
    // This call records a failure itself, so a count of 2 means the server had recorded exactly
    // one. The address is counted under the whole loopback range, hence the source asked about.
    EXPECT_EQ(rig.throttle->failed(ThrottleSource::ipv4Loopback()).count, 2);
}

TEST(FileDropExchange, RunsTheHookBeforeTheGoAhead) {
    DropRig rig(withPassword);
    std::atomic<int> calls = 0;
    rig.server->beforeGoAhead = [&calls] { ++calls; };
    rig.start();
    DropClient client(rig.port);
    EXPECT_EQ(authenticate(client, password), std::vector<std::uint8_t>{0});
    // Checked without waiting: the hook has to finish before the accepting byte is sent, and that
    // byte has already been read.
    EXPECT_EQ(calls, 1);
}

TEST(FileDropExchange, EndsTheConnectionWhenNoChallengeCanBeMade) {
    DropRig rig(withPassword);
    rig.server->randomBytes = [](std::size_t) -> std::vector<std::uint8_t> {
        throw quenmire::support::RandomBytesError("no entropy");
    };
    rig.start();
    DropClient client(rig.port);
    ASSERT_TRUE(client.greet());
    // The byte announcing a password goes out before the challenge is made, so the client sees
    // that byte and then the end. The failure must not let it continue without a password.
    EXPECT_EQ(client.readToEnd(), std::string(1, '\x01'));
}

TEST(FileDropExchange, RefusesEveryDropWhenBuiltTo) {
    DropRig rig(
        [](FileTransferServer::Setup& setup) { setup.refusingEveryDrop = "files are not taken here"; });
    rig.start();
    EXPECT_EQ(rig.log->all(), std::vector<std::string>{"file transfer on :" + std::to_string(rig.port) +
                                                       ", refusing every file: files are not taken here"});
    // The name of 5000 bytes and the largest size both break the usual limits, yet the reply is
    // the fixed reason. That refusal therefore comes ahead of the other header checks, and an
    // empty file is turned away too.
    for (std::uint64_t size : {0ULL, 10ULL, 9'000'000'000ULL}) {
        DropClient client(rig.port);
        ASSERT_TRUE(client.greet());
        client.read(1);
        client.sendHeader(std::string(5000, 'n'), size);
        EXPECT_EQ(client.readReply(), refused("files are not taken here"));
    }
}
