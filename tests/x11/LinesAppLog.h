#pragma once

#include "Eventually.h"
#include "tray/AppLog.h"

#include <memory>

namespace LinuxTests {

// An application log that keeps its lines for the test to read; any thread
// may write.
class LinesAppLog final : public quenmire::tray::AppLog {
  public:
    void write(const std::string& line) override { lines->add(line); }

    const std::shared_ptr<TestSupport::Lines> lines = std::make_shared<TestSupport::Lines>();
};

} // namespace LinuxTests
