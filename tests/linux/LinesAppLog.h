#pragma once

#include "Eventually.h"
#include "QuenmireServerApp/AppLog.h"

#include <memory>

namespace LinuxTests {

// An application log that keeps its lines for the test to read; any thread
// may write.
class LinesAppLog final : public QuenmireServerApp::AppLog {
  public:
    void write(const std::string& line) override { lines->add(line); }

    const std::shared_ptr<TestSupport::Lines> lines = std::make_shared<TestSupport::Lines>();
};

} // namespace LinuxTests
