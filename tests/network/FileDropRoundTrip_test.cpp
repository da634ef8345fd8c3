/*
 * Sends files over a socket to a running receiver and checks that the viewer's side can turn the
 * reply texts into receipts, notes and summaries. offer goes as far as the answer to the header;
 * drop builds on it, sends the data and returns the last reply, whose text after a success is the
 * path of the saved file. The first test gathers those paths as it goes, so its summaries at the
 * end count on every earlier drop having succeeded, in the order listed. The other tests cover a
 * folder that is no Desktop and the size limit.
 */
#include "network/FileTransferServer.h"
#include "unwired/FileDropReceipt.h"
#include "unwired/FileDropSummary.h"
#include "viewer/FileTransferLimit.h"

#include "DropRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace quenmire::viewer;
using namespace quenmire::network;
using quenmire::unwired::FileDropReceipt;
using quenmire::unwired::FileDropSummary;
using TestSupport::DropClient;
using TestSupport::DropRig;
using TestSupport::goAhead;

namespace {

// Greets a receiver that asks no password and sends the header; the
// receiver's answer to it.
std::optional<DropClient::Reply> offer(const DropClient& client, const std::string& name,
                                       std::uint64_t size) {
    // The single byte 0 after the greeting says that no password is asked. With any other byte, or
    // none, the offer stops before the header, so a rig set up with a password gives nullopt here.
    if (!client.greet() || client.read(1) != std::vector<std::uint8_t>{0}) return std::nullopt;
    client.sendHeader(name, size);
    return client.readReply();
}

// Sends one file and gives the receiver's last reply.
std::optional<DropClient::Reply> drop(const DropRig& rig, const std::string& name, const std::string& data) {
    DropClient client(rig.port);
    // Both a missing reply and a refusal differ from goAhead, so data goes out only to a receiver
    // that has agreed to take it.
    if (offer(client, name, data.size()) != goAhead) return std::nullopt;
    client.send(data);
    return client.readReply();
}

// A receiver whose drop folder is a Desktop folder.
void ontoADesktop(FileTransferServer::Setup& setup) {
    // Only the last piece of the path changes: /tmp/x/drop would become /tmp/x/Desktop. The
    // destination must already be set, since it is dereferenced.
    setup.destination = (std::filesystem::path(*setup.destination).parent_path() / "Desktop").string();
}

} // namespace

// What a viewer reads from the replies that this server's receiver writes.
TEST(FileDropRoundTrip, ReceiptsAndSummaryFromTheReceiversReplies) {
    // The folder the receiver is given.
    std::string desktop;
    // The string is declared before the rig, so the reference held by this callback stays valid
    // for as long as the rig lives.
    DropRig rig([&desktop](FileTransferServer::Setup& setup) {
        ontoADesktop(setup);
        desktop = *setup.destination;
    });
    rig.start();
    // The expected receipts below copy this string, so it has to be filled in before the array is
    // built.
    ASSERT_TRUE(desktop.ends_with("/Desktop"));

    const std::string multibyte = "r\xC3\xA9sum\xC3\xA9 \xE6\xBC\xA2.txt";
    struct Case {
        std::string sent;
        FileDropReceipt receipt;
        std::string note;
    };
    // The order counts: the second report.pdf finds the first one in the folder and is saved with
    // " (2)" before its extension. A note says "Sent" when the saved name equals the sent one and
    // "Saved as" when it differs.
    const Case cases[] = {
        {"report.pdf", {"report.pdf", desktop, true}, "Sent report.pdf to the Desktop"},
        {"report.pdf", {"report (2).pdf", desktop, true}, "Saved as report (2).pdf on the Desktop"},
        {multibyte, {multibyte, desktop, true}, "Sent " + multibyte + " to the Desktop"},
        // A viewer on Windows that sends a whole path: only its last piece is kept.
        {"C:\\Users\\guest\\notes.txt", {"notes.txt", desktop, true}, "Saved as notes.txt on the Desktop"},
    };
    std::vector<FileDropSummary::SentFile> sent;
    for (const Case& c : cases) {
        std::optional<DropClient::Reply> reply = drop(rig, c.sent, "data");
        ASSERT_TRUE(reply) << c.sent;
        ASSERT_EQ(reply->status, 0) << reply->text;
        std::optional<FileDropReceipt> receipt = FileDropReceipt::fromReply(reply->text);
        EXPECT_EQ(receipt, c.receipt) << reply->text;
        if (receipt) {
            EXPECT_EQ(receipt->note(c.sent), c.note);
        }
        // Reads the file at the path the reply gave, which shows that the reply names the place
        // where the data really went.
        EXPECT_EQ(TestSupport::TemporaryFolder::read(reply->text), "data");
        sent.emplace_back(c.sent, reply->text);
    }
    // Two of the four were saved under another name than they were sent with: report (2).pdf and
    // notes.txt.
    EXPECT_EQ(FileDropSummary::of(4, sent, {}),
              FileDropSummary{FileDropSummary::Sent{"Sent 4 files to the Desktop, 2 under new names"}});

    // One more, too large for the receiver: refused with the words the
    // summary explains it with.
    DropClient client(rig.port);
    std::optional<DropClient::Reply> refusal =
        offer(client, "huge.iso", quenmire::viewer::FileTransferLimit::maximumFileSize + 1);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 1);
    // The 5 is the four saved files plus this refused one. Among several files the failure is
    // given as a count, while a lone file, as in the next check, is given by its name.
    EXPECT_EQ(FileDropSummary::of(5, sent, {{"huge.iso", refusal->text}}),
              (FileDropSummary{FileDropSummary::Failed{
                  "1 of 5 files", "the file is too large. 2 files were saved under new names."}}));
    EXPECT_EQ(FileDropSummary::of(1, {}, {{"huge.iso", refusal->text}}),
              (FileDropSummary{FileDropSummary::Failed{"huge.iso", "the file is too large"}}));
}

TEST(FileDropRoundTrip, AReceiptOutsideADesktopNamesTheFolder) {
    DropRig rig;
    rig.start();
    std::optional<DropClient::Reply> reply = drop(rig, "a.txt", "a");
    ASSERT_TRUE(reply);
    std::optional<FileDropReceipt> receipt = FileDropReceipt::fromReply(reply->text);
    ASSERT_TRUE(receipt) << reply->text;
    EXPECT_EQ(*receipt, (FileDropReceipt{"a.txt", rig.drop, false}));
    EXPECT_EQ(receipt->note("a.txt"), "Sent a.txt to " + rig.drop);
}

TEST(FileDropRoundTrip, TheLimitIsTheReceiversOwn) {
    DropRig rig;
    rig.start();
    {
        DropClient largest(rig.port);
        // Exactly the limit is still accepted. No data follows, and the block ends this connection
        // before the next one is opened.
        EXPECT_EQ(offer(largest, "largest.bin", quenmire::viewer::FileTransferLimit::maximumFileSize),
                  goAhead);
    }
    DropClient larger(rig.port);
    EXPECT_EQ(offer(larger, "larger.bin", quenmire::viewer::FileTransferLimit::maximumFileSize + 1),
              TestSupport::refused("the file is too large"));
}
