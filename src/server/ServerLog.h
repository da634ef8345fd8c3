#pragma once

#include "server/ProgramCommand.h"

#include <mutex>
#include <string>
#include <utility>

namespace quenmire::server {

// The Linux server's log: one line per event on a descriptor (standard
// error, which the journal keeps when the server runs as a service). Each
// line is written whole with one write call, so lines from many threads never
// interleave; a line break inside a line is written as "\n" so that every
// event stays one line. A command that runs the program by name is said
// the way that runs this copy (ProgramCommand).
//
// Any thread may call `line`. The descriptor stays the caller's.
class ServerLog {
  public:
    explicit ServerLog(int fd = 2, ProgramCommand command = {}) : fd_(fd), command_(std::move(command)) {}

    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    void line(const std::string& text);

    // The text as it is written: line breaks escaped, one final line feed.
    static std::string framed(const std::string& text);

  private:
    const int fd_;
    const ProgramCommand command_;
    // Keeps a line that needs more than one write whole.
    std::mutex lock_;
};

} // namespace quenmire::server
