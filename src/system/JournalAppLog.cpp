/*
 * Sends each log line to a journal entry with fields, to standard error, or to both. The outlets
 * are fixed at construction, where systemOutlets() drops standard error if it is already the
 * journal's own stream; write() then serves them in turn under one lock.
 */
#include "system/JournalAppLog.h"

#include "support/FileDescriptor.h"

#include <systemd/sd-journal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quenmire::system {

namespace {

// The journal's priority for a line of the default level (LOG_NOTICE).
constexpr const char* notice = "PRIORITY=5";

// The parts point into `fields` without copying, so it must stay unchanged until the send returns.
// The cast is needed because iovec has no const form; the journal call only reads.
void sendToJournal(const std::vector<std::string>& fields) {
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const auto& field : fields)
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

} // namespace

bool JournalAppLog::isJournalStream(int fd, const char* journalStream) {
    if (!journalStream) return false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    char extra = 0;
    // The final %c matches only if something follows the inode: "8:123" converts two values and
    // passes, while "8:123x" converts three and "8" one, and both are refused.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &extra) != 2) return false;
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    return static_cast<std::uintmax_t>(status.st_dev) == device &&
           static_cast<std::uintmax_t>(status.st_ino) == inode;
}

JournalAppLog::Outlets JournalAppLog::systemOutlets() {
    bool toJournal = isJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
    return {sendToJournal, toJournal ? -1 : STDERR_FILENO};
}

JournalAppLog::JournalAppLog(std::string identifier, std::string subsystem, std::string category,
                             Outlets outlets)
    : labels_{"SYSLOG_IDENTIFIER=" + identifier, "SUBSYSTEM=" + subsystem, "CATEGORY=" + category, notice},
      outlets_(std::move(outlets)) {}

void JournalAppLog::write(const std::string& line) {
    std::vector<std::string> fields{"MESSAGE=" + line};
    fields.insert(fields.end(), labels_.begin(), labels_.end());
    std::string written = line + "\n";
    std::lock_guard guard(lock_);
    if (outlets_.journal) outlets_.journal(fields);
    if (outlets_.standardError >= 0) support::writeAll(outlets_.standardError, written);
}

} // namespace quenmire::system
