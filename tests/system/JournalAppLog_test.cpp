/*
 * Checks a log that sends what it is given both to the journal and to a standard error descriptor.
 * An Outlets object supplies the two ends: a callback that records the journal fields in memory,
 * and a descriptor on a file in a temporary folder. A test writes through the log and then
 * compares what arrived on both sides. The last test needs no log: it calls the static check that
 * matches a descriptor against a journal stream string.
 */
#include "system/JournalAppLog.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace quenmire::system;

namespace {

using quenmire::system::JournalAppLog;
using TestSupport::TemporaryFolder;

// The entries sent to the journal, in order; any thread.
struct Journal {
    void add(const std::vector<std::string>& fields) {
        std::lock_guard guard(lock);
        entries.push_back(fields);
    }
    std::mutex lock;
    // The tests read this without taking the lock, so the writing threads must have been joined
    // first.
    std::vector<std::vector<std::string>> entries;
};

struct Outlets {
    // The initializer reads errorFile, which in turn needs folder, so both must stay declared
    // before file: members are initialized in the order of their declaration.
    Outlets() : file(open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    // The log is given the bare descriptor number, so a log made by log() must not write once this
    // object is gone.
    ~Outlets() { close(file); }

    std::shared_ptr<JournalAppLog> log() {
        return std::make_shared<JournalAppLog>(
            "quenmire-tray", "com.quenmirelabs.viewer.server", "sharing",
            JournalAppLog::Outlets{
                [journal = journal](const std::vector<std::string>& fields) { journal->add(fields); }, file});
    }
    std::string standardError() const { return TemporaryFolder::read(errorFile); }

    TemporaryFolder folder;
    std::string errorFile = folder / "stderr";
    int file;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST(JournalAppLog, WritesTheWholeLineToTheJournalWithItsLabelsAndToStandardError) {
    Outlets outlets;
    auto log = outlets.log();
    log->write("launched as the app: handOver");
    // The line break stays inside one journal entry, but in the file it looks like the end of a
    // line: two writes give two entries and three lines.
    log->write("a line\nthat holds a line break");
    EXPECT_EQ(outlets.journal->entries,
              (std::vector<std::vector<std::string>>{
                  {"MESSAGE=launched as the app: handOver", "SYSLOG_IDENTIFIER=quenmire-tray",
                   "SUBSYSTEM=com.quenmirelabs.viewer.server", "CATEGORY=sharing", "PRIORITY=5"},
                  {"MESSAGE=a line\nthat holds a line break", "SYSLOG_IDENTIFIER=quenmire-tray",
                   "SUBSYSTEM=com.quenmirelabs.viewer.server", "CATEGORY=sharing", "PRIORITY=5"}}));
    EXPECT_EQ(outlets.standardError(), "launched as the app: handOver\na line\nthat holds a line break\n");
}

TEST(JournalAppLog, KeepsLinesFromManyThreadsWholeAndInTheSameOrderInBoth) {
    Outlets outlets;
    auto log = outlets.log();
    constexpr int threads = 4;
    constexpr int lines = 200;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < threads; ++writer) {
        writers.emplace_back([log, writer] {
            for (int line = 0; line < lines; ++line)
                log->write("writer " + std::to_string(writer) + " line " + std::to_string(line) + " " +
                           std::string(100, 'x'));
        });
    }
    for (auto& writer : writers)
        writer.join();
    std::istringstream written(outlets.standardError());
    std::vector<std::string> fromStandardError;
    for (std::string line; std::getline(written, line);)
        fromStandardError.push_back(line);
    // The first field is the message; cutting the 8 characters of "MESSAGE=" leaves the bare line
    // to compare.
    std::vector<std::string> fromJournal;
    for (const auto& entry : outlets.journal->entries)
        fromJournal.push_back(entry.front().substr(std::string("MESSAGE=").size()));
    // 4 writers with 200 lines make 800 entries. The count is checked first, as two lists that
    // lack the same lines would still be equal.
    ASSERT_EQ(fromJournal.size(), std::size_t{threads * lines});
    EXPECT_EQ(fromStandardError, fromJournal);
}

TEST(JournalAppLog, TellsWhetherStandardErrorIsTheJournalsStream) {
    TemporaryFolder folder;
    int fd = open((folder / "stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    // Device and inode in decimal with a colon between them, the form systemd uses for
    // JOURNAL_STREAM.
    const std::string self = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    const std::string otherInode = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
    struct Case {
        std::optional<std::string> journalStream;
        bool isJournal;
    };
    // The whole string has to match: a trailing "x" or a device without its inode is no match,
    // although both begin correctly.
    for (const Case& c :
         {Case{self, true}, Case{otherInode, false}, Case{std::nullopt, false}, Case{"", false},
          Case{self + "x", false}, Case{std::to_string(status.st_dev) + ":", false}}) {
        EXPECT_EQ(JournalAppLog::isJournalStream(fd, c.journalStream ? c.journalStream->c_str() : nullptr),
                  c.isJournal)
            << (c.journalStream ? *c.journalStream : "none");
    }
    close(fd);
}

} // namespace
