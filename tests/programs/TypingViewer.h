#pragma once

// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TypingScenarios.h"

#include "LibVNCViewer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ProgramTests {

// The viewer that types the typing scenarios into a sharing program, and
// leaves and comes again for those of viewers that come and go. `log` is
// what the program said, shown when a viewer could not connect.
class TypingViewer {
  public:
    TypingViewer(std::string password, std::function<std::string()> log)
        : password_(std::move(password)), log_(std::move(log)) {}

    // A new session, its first picture read.
    void come() {
        viewer_ = std::make_unique<LibVNCViewer>(password_);
        ASSERT_TRUE(viewer_->connected()) << log_();
        ASSERT_TRUE(viewer_->nextUpdate());
    }

    void leave() { viewer_.reset(); }

    LinuxTests::Typist typist() {
        return [this](std::uint32_t keysym, bool down) { ASSERT_TRUE(viewer_->sendKey(keysym, down)); };
    }

    LinuxTests::ViewerSessions sessions() {
        return {[this] { leave(); }, [this] { come(); }, [this] { return another(); }};
    }

    // A second viewer, connected as long as its typist lives.
    LinuxTests::Typist another() {
        auto other = std::make_shared<LibVNCViewer>(password_);
        EXPECT_TRUE(other->connected()) << log_();
        EXPECT_TRUE(other->connected() && other->nextUpdate());
        return [other](std::uint32_t keysym, bool down) { ASSERT_TRUE(other->sendKey(keysym, down)); };
    }

  private:
    const std::string password_;
    const std::function<std::string()> log_;
    std::unique_ptr<LibVNCViewer> viewer_;
};

} // namespace ProgramTests
