#pragma once

#include <string>

namespace quenmire::tray {

// Where every line of the application goes. A line is written whole: lines
// written at once from several threads never interleave, and write never
// throws (a line that cannot be written is lost, the application goes on).
class AppLog {
  public:
    virtual ~AppLog() = default;
    virtual void write(const std::string& line) = 0;
};

} // namespace quenmire::tray
