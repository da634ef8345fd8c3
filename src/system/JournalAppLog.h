#pragma once

#include "tray/AppLog.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quenmire::system {

// The application's log: every line goes to the systemd journal, as one
// entry whose MESSAGE is the whole line, with the program's identifier,
// the subsystem and the category as fields of their own (SYSLOG_IDENTIFIER,
// SUBSYSTEM, CATEGORY) at the notice priority; and to standard error, as
// the line and a line break in one write. Where standard error already goes
// to the journal (the program runs as a systemd unit), the line is written
// to the journal only once, with its fields.
//
// Lines are written straight through, never kept in a buffer, so a process
// that ends at once loses nothing already written. A line that cannot be
// written is lost and the application goes on.
//
// Threads: write may be called from any thread; lines never interleave and
// reach both outlets in the same order.
class JournalAppLog final : public tray::AppLog {
  public:
    struct Outlets {
        // Sends one entry made of `fields` ("NAME=value") to the journal;
        // empty for none.
        std::function<void(const std::vector<std::string>& fields)> journal;
        // Standard error, or -1 for none.
        int standardError = -1;
    };

    // The journal through sd-journal and this process's standard error,
    // unless the JOURNAL_STREAM that systemd set says that standard error
    // is the journal.
    static Outlets systemOutlets();
    // Whether `fd` is the stream that JOURNAL_STREAM ("device:inode") names.
    static bool isJournalStream(int fd, const char* journalStream);

    JournalAppLog(std::string identifier, std::string subsystem, std::string category,
                  Outlets outlets = systemOutlets());

    void write(const std::string& line) override;

  private:
    const std::vector<std::string> labels_;
    const Outlets outlets_;
    std::mutex lock_; // keeps each line whole and in order in both outlets
};

} // namespace quenmire::system
