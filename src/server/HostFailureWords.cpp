/*
 * Turns a sharing host's failure into one line of text, once for a failed start and once for a
 * listener lost while sharing. Both functions look for a taken port first, then for a failed
 * listener, and fall back on the failure's own description.
 */
#include "server/HostFailureWords.h"

#include "network/ListenerEvent.h"
#include "network/PortInUseError.h"
#include "support/Overloaded.h"

#include <variant>

namespace quenmire::server::HostFailureWords {

using network::ListenerFailure;
using network::PortInUseError;
using sharing::SharingHostFailure;

std::string startProblem(const SharingHostFailure& failure, std::uint16_t port) {
    using Failure = SharingHostFailure;
    // A second copy, of either program, is the likeliest holder.
    if (const auto* busy = std::get_if<Failure::PortInUse>(&failure.value()))
        return PortInUseError(busy->port).description() + " -- " + secondCopyQuestion;
    // Null for a failure that is neither a taken port nor a failed listener, which then speaks for
    // itself.
    const auto* failed = std::get_if<Failure::ListenerFailed>(&failure.value());
    if (!failed) return failure.description();
    // Each cause has its own wording. The port named here is the caller's argument, whereas the
    // line for a taken port uses the number stored in the failure.
    return std::visit(support::Overloaded{
                          [&](const Failure::ListenerFailed::Error& error) {
                              return "could not listen on port " + std::to_string(port) + ": " +
                                     ListenerFailure::other(error.text).description();
                          },
                          [&](const Failure::ListenerFailed::Silent& silent) {
                              return "the RFB listener did not take port " + std::to_string(port) +
                                     " within " + std::to_string(silent.seconds) + " seconds";
                          },
                          [](const Failure::ListenerFailed::Waiting& waiting) {
                              return "the RFB listener is waiting for the network: " + waiting.reason;
                          },
                      },
                      failed->cause);
}

std::string listenerFailedLine(const SharingHostFailure& failure) {
    const auto* busy = std::get_if<SharingHostFailure::PortInUse>(&failure.value());
    const auto* failed = std::get_if<SharingHostFailure::ListenerFailed>(&failure.value());
    // At most one of the two pointers is set, as the failure holds one alternative at a time. The
    // start's question about a second copy is not asked here, and a failed listener's causes are
    // not told apart: its text() serves for them all.
    const ListenerFailure said = busy     ? ListenerFailure::portInUse()
                                 : failed ? ListenerFailure::other(failed->text())
                                          : ListenerFailure::other(failure.description());
    return "the RFB listener failed: " + said.description();
}

} // namespace quenmire::server::HostFailureWords
