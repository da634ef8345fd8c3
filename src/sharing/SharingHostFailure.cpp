/*
 * Words each failure as the clause that the log and `what()` show. The constructor builds the text
 * once through `describe()`, which leaves the nested listener causes to `ListenerFailed::text()`;
 * `what()` can then hand out a pointer without allocating.
 */
#include "sharing/SharingHostFailure.h"

#include "support/Overloaded.h"

#include <string>

namespace quenmire::sharing {
namespace {

// There is no catch-all, so a case added to `Value` does not compile until it is worded here.
// `std::visit` needs one return type from all the lambdas, hence the literals wrapped in
// `std::string`.
std::string describe(const SharingHostFailure::Value& value) {
    using Failure = SharingHostFailure;
    return std::visit(
        support::Overloaded{
            [](const Failure::PortInUse& busy) {
                return "port " + std::to_string(busy.port) +
                       " is already in use by another program (another screen-sharing server, perhaps)";
            },
            [](const Failure::ListenerFailed& failed) {
                // `Silent{5}` ends up as "could not listen for viewers: the listener did not start
                // within 5 s".
                return "could not listen for viewers: " + failed.text();
            },
            [](const Failure::ScreenCaptureUnavailable& unavailable) {
                if (!unavailable.why.empty()) return "the screen cannot be captured: " + unavailable.why;
                return std::string(
                    "the screen cannot be captured (the display could not be opened, or capture could "
                    "not start)");
            },
            [](const Failure::CaptureStopped&) {
                return std::string("screen capture stopped (the display went away)");
            },
            [](const Failure::NoPassword&) {
                return std::string("no password is set, and the server shares only with one");
            },
        },
        value);
}

} // namespace

std::string SharingHostFailure::ListenerFailed::text() const {
    return std::visit(support::Overloaded{
                          [](const Error& error) { return error.text; },
                          [](const Silent& silent) {
                              return "the listener did not start within " + std::to_string(silent.seconds) +
                                     " s";
                          },
                          [](const Waiting& waiting) { return "waiting for the network: " + waiting.reason; },
                      },
                      cause);
}

// `describe()` must read `value_`, since the parameter has been moved from by then. This relies on
// `value_` being declared before `description_`.
SharingHostFailure::SharingHostFailure(Value value)
    : value_(std::move(value)), description_(describe(value_)) {}

} // namespace quenmire::sharing
