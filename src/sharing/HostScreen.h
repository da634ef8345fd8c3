#pragma once

#include "rfb/ServedDesktop.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace quenmire::rfb {
class CaptureSource;
class InputSink;
} // namespace quenmire::rfb

namespace quenmire::sharing {

// The screen one attempt of the sharing host shares. The host asks it, for
// each viewer as the viewer connects, what that viewer is served or why it
// is turned away, before the viewer's password. Both programs provide one:
// the tray the main screen, opened afresh for each attempt
// (CapturedDesktop), and quenmire-server the desktop its run shows, which
// comes and goes while the run lasts (LinuxDesktop).
//
// Threads: `offer()` from any thread at any time.
class HostScreen {
  public:
    // Why a viewer that connects now is turned away.
    struct Refused {
        std::string reason;
        bool operator==(const Refused&) const = default;
    };
    // What a viewer is served (its input and clipboard none where they are
    // not taken), or why it is refused.
    using Offer = std::variant<rfb::ServedDesktop, Refused>;

    // There is no screen to share; `why()` says so in a sentence for a person.
    class Unavailable : public std::exception {
      public:
        explicit Unavailable(std::string why) : why_(std::move(why)) {}
        const std::string& why() const { return why_; }
        const char* what() const noexcept override { return why_.c_str(); }

      private:
        std::string why_;
    };

    // Opens the screen of one attempt, whose viewers are shown
    // `serviceName`. Throws Unavailable, or any other error, when there is
    // no screen to share.
    using Open = std::function<std::shared_ptr<HostScreen>(const std::string& serviceName)>;

    virtual ~HostScreen() = default;

    // What a viewer that connects now is served, or why it is refused.
    virtual Offer offer() const = 0;
    // The capture behind every offer: the host starts it with the attempt
    // and stops it with the share, and a capture that ends by itself ends
    // the share. None: a screen whose picture comes and goes by itself.
    virtual std::shared_ptr<rfb::CaptureSource> capture() const { return nullptr; }
    // Where every viewer's keys and pointer go: what they still hold is
    // released at once when the share stops. None: each viewer's are
    // released as its session ends.
    virtual std::shared_ptr<rfb::InputSink> input() const { return nullptr; }
};

} // namespace quenmire::sharing
