/*
 * Turns a failure's kind into one sentence for people, made once at construction and kept beside
 * the value it describes.
 */
#include "mac-host/MacServerHost.h"
#include "support/Overloaded.h"

#include <string>

namespace RemoteFramebufferServer {
namespace {

// Picks the sentence by the alternative held; a new alternative needs its own lambda here, or the
// visit does not compile.
std::string describe(const MacServerHost::Failure::Value& value) {
    using Failure = MacServerHost::Failure;
    return std::visit(
        Support::Overloaded{
            [](const Failure::PortInUse& busy) {
                return "port " + std::to_string(busy.port) +
                       " is already in use by another program (Screen Sharing or Remote Management, perhaps)";
            },
            [](const Failure::ListenerFailed& failed) { return "could not listen for viewers: " + failed.text; },
            [](const Failure::ScreenCaptureUnavailable&) {
                // Wrapped in `std::string` because all handlers of a visit must return the same
                // type, and a bare literal would not.
                return std::string("the screen cannot be captured (Screen Recording is not allowed, or capture "
                                   "could not start)");
            },
            [](const Failure::CaptureStopped&) {
                return std::string(
                    "screen capture stopped (Screen Recording was turned off, or the display went away)");
            },
            [](const Failure::NoPassword&) {
                return std::string("no password is set, and the server shares only with one");
            },
        },
        value);
}

} // namespace

// Describes the member, since the parameter is already moved from; `value_` must therefore be
// declared before `description_`.
MacServerHost::Failure::Failure(Value value) : value_(std::move(value)), description_(describe(value_)) {}

} // namespace RemoteFramebufferServer
