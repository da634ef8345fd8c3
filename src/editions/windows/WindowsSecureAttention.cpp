/*
 * Decides what becomes of one Ctrl+Alt+Del request and words the result for the log.
 * serviceOutcome asks the pacing first, then tests the remaining conditions in turn and returns a
 * value, which logLine makes into text. SendSAS is not called here: a Send outcome leaves that to
 * the caller. The pacing is the only state that lasts between requests, so its owner must pass the
 * same object each time.
 */
#include "editions/windows/WindowsSecureAttention.h"

#include <charconv>

namespace quenmire::windows::WindowsSecureAttention {

std::string policyDescription(std::optional<std::uint32_t> value) {
    if (!value) return "not configured";
    switch (*value) {
    case 0:
        return "0 (None)";
    case 1:
        return "1 (Services)";
    case 2:
        return "2 (Ease of Access applications)";
    case 3:
        return "3 (Services and Ease of Access applications)";
    default:
        return std::to_string(*value) +
               " (not a value Microsoft documents, so taken as not allowing services)";
    }
}

bool servicesMaySimulate(std::optional<std::uint32_t> value) {
    // An absent value equals neither number, so a policy that is not configured counts as not
    // allowing services.
    return value == 1u || value == 3u;
}

Pacing::Decision Pacing::request(double at) {
    // The interval runs from the last request taken, so dropped ones do not extend the wait. With
    // 0.9 s, a request at 0 is taken, 0.3 is dropped and reported, 0.5 is dropped silently, and
    // 0.9 is taken again.
    if (lastTaken && at - *lastTaken < interval) {
        // Taking a request does not clear lastReported. Continuing that example, a drop at 1.0 is
        // still silent, being 0.7 s after the report at 0.3, while one at 1.3 is reported.
        if (lastReported && at - *lastReported < interval) return {Decision::Drop{false}};
        lastReported = at;
        return {Decision::Drop{true}};
    }
    lastTaken = at;
    return {Decision::Take{}};
}

ServiceOutcome serviceOutcome(Pacing& pacing, double at, const ReadPolicy& softwareSASGeneration,
                              std::optional<std::uint32_t> workerSession,
                              const ReadConsoleSession& consoleSession, bool sendSASAvailable) {
    // Pacing comes first so that a burst of signals does not read the policy or the console
    // session each time.
    const Pacing::Decision paced = pacing.request(at);
    if (const auto* drop = std::get_if<Pacing::Decision::Drop>(&paced.value))
        return {ServiceOutcome::TooSoon{drop->report}};
    const auto policy = softwareSASGeneration();
    if (!servicesMaySimulate(policy)) return {ServiceOutcome::NotAllowed{policy}};
    if (!workerSession) return {ServiceOutcome::NoWorker{}};
    const auto console = consoleSession();
    // The worker's session is known here, so an absent console session also counts as a mismatch;
    // it is passed on for notConsoleLine to word differently.
    if (console != workerSession) return {ServiceOutcome::NotConsole{*workerSession, console}};
    if (!sendSASAvailable) return {ServiceOutcome::Unavailable{}};
    return {ServiceOutcome::Send{}};
}

std::string notConsoleLine(std::uint32_t workerSession, std::optional<std::uint32_t> consoleSession) {
    return "Ctrl+Alt+Del: not produced -- the worker is in session " + std::to_string(workerSession) +
           " but " +
           (consoleSession ? "the console shows session " + std::to_string(*consoleSession)
                           : std::string("no session is attached to the console")) +
           "; SendSAS goes to the console's session, not necessarily the one the viewer is watching, so it "
           "is "
           "called only while the two are the same -- ignored";
}

std::string sentLine(std::uint32_t session) {
    return "Ctrl+Alt+Del: SendSAS called for session " + std::to_string(session) +
           ", the console's and the worker's; SendSAS reports nothing back. The worker logs \"following the "
           "Winlogon desktop\" when the secure desktop takes the screen from another desktop; when it had "
           "the "
           "screen already, as at the sign-in screen, nothing more is logged, and only the viewer's picture "
           "shows what SendSAS did";
}

std::optional<std::string> logLine(const ServiceOutcome& outcome, std::optional<std::uint32_t> workerSession,
                                   double interval) {
    const auto& v = outcome.value;
    if (const auto* tooSoon = std::get_if<ServiceOutcome::TooSoon>(&v)) {
        // The report flag set by Pacing::request limits how often this line is written.
        if (!tooSoon->report) return std::nullopt;
        char buffer[32];
        // to_chars writes the shortest exact form, "0.9" where std::to_string would give
        // "0.900000", and 32 characters hold any double in that form.
        auto end = std::to_chars(buffer, buffer + sizeof buffer, interval).ptr;
        return "Ctrl+Alt+Del: asked again within " + std::string(buffer, end) +
               " s of the last request -- ignored (further requests this soon are ignored without a line)";
    }
    if (const auto* notAllowed = std::get_if<ServiceOutcome::NotAllowed>(&v))
        return "Ctrl+Alt+Del: not produced -- the SoftwareSASGeneration policy is " +
               policyDescription(notAllowed->softwareSASGeneration) +
               ", which does not let services simulate the SAS; setting it to 1 or 3 is the owner's -- "
               "ignored";
    if (std::holds_alternative<ServiceOutcome::NoWorker>(v))
        return std::string("Ctrl+Alt+Del: not produced -- no session worker is running -- ignored");
    if (const auto* notConsole = std::get_if<ServiceOutcome::NotConsole>(&v))
        return notConsoleLine(notConsole->workerSession, notConsole->console);
    if (std::holds_alternative<ServiceOutcome::Unavailable>(v))
        return std::string("Ctrl+Alt+Del: not produced -- SendSAS could not be loaded on this PC -- ignored");
    // Only Send is left, and serviceOutcome returns it only when a worker session is present, so
    // the 0 is a fallback for a caller that passes none. A new outcome needs its own branch above,
    // or it would be logged as sent.
    return sentLine(workerSession.value_or(0));
}

} // namespace quenmire::windows::WindowsSecureAttention
