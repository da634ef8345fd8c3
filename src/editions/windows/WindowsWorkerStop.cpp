/*
 * Builds and reads the text that passes between service and worker around a stop, and works out
 * the pause before a relaunch. A name from newEventName goes through workerArguments onto the
 * worker's command line, where eventName finds it again, so all three depend on the same argument,
 * prefix and UUID layout. Only WorkerRelaunchPacing has state: next is the pause for the coming
 * quick exit, and pacing tells whether the current run of them has been explained in the log.
 */
#include "editions/windows/WindowsWorkerStop.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quenmire::windows {

using WindowsWorkerStop::argument;
using WindowsWorkerStop::Ending;
using WindowsWorkerStop::grace;
using WindowsWorkerStop::namePrefix;

namespace {

std::string wholeSeconds(double seconds) {
    return std::to_string(std::llround(seconds));
}

// One decimal place, halves away from zero, in the shortest form that reads
// back the same, always with a point: 0.0, 3.5.
std::string oneDecimal(double seconds) {
    // For example 3.46 becomes 34.6, rounds to 35 and gives 3.5.
    double rounded = std::round(seconds * 10) / 10;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
    std::string text(buffer, result.ptr);
    // to_chars writes 3.0 as "3", which needs the ".0"; a text with an exponent is left as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Accepts hex digits of either case and does not look at the version or variant digits, so it is
// wider than what newEventName produces.
bool isUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because isxdigit is undefined for a negative char.
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

} // namespace

// random has to return at least 16 bytes, since they are indexed without a check.
std::string WindowsWorkerStop::newEventName(const support::RandomSource& random) {
    std::vector<std::uint8_t> bytes = random(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    std::string uuid;
    char hex[3];
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at characters 8, 13, 18 and 23, where isUUID
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        uuid += hex;
    }
    return namePrefix + uuid;
}

// The name goes in unquoted and still forms one argument, because neither namePrefix nor a UUID
// contains a space.
std::string WindowsWorkerStop::workerArguments(const std::optional<std::string>& stopEvent) {
    if (!stopEvent) return "--session-worker";
    return std::string("--session-worker ") + argument + " " + *stopEvent;
}

// Only the first occurrence of the flag counts, and a flag with nothing after it gives no name.
std::optional<std::string> WindowsWorkerStop::eventName(const std::vector<std::string>& arguments) {
    auto found = std::find(arguments.begin(), arguments.end(), argument);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    const std::string& candidate = *std::next(found);
    const std::string prefix = namePrefix;
    if (candidate.rfind(prefix, 0) != 0 || !isUUID(candidate.substr(prefix.size()))) return std::nullopt;
    return candidate;
}

std::string WindowsWorkerStop::describe(const Ending& ending) {
    if (const auto* stopped = std::get_if<Ending::Stopped>(&ending.value))
        return "worker stopped " + std::to_string(stopped->milliseconds) + " ms after it was asked to";
    if (std::holds_alternative<Ending::EndedAfterGrace>(ending.value))
        return "worker had not stopped " + wholeSeconds(grace) +
               " s after it was asked to; ended it outright, so a key a viewer held may stay pressed";
    if (std::holds_alternative<Ending::EndedUnasked>(ending.value))
        return "worker could not be asked to stop; ended it outright, so a key a viewer held may stay "
               "pressed";
    return "worker had already exited before it was asked to stop; a key a viewer held may stay pressed";
}

std::string WindowsWorkerStop::workerStopping(int viewers) {
    return "the service asked this worker to stop; ending every viewer's session (" +
           std::to_string(viewers) + " connected) and letting go of what they held";
}

// A run of exactly 10 s is already long enough to reset the pacing. Of a series of quick exits
// only the first returns a log line; later ones return just the pause.
WorkerRelaunchPacing::Step WorkerRelaunchPacing::workerExited(double afterRunning) {
    if (afterRunning >= quickExit) {
        next = firstPause;
        pacing = false;
        return {std::nullopt, "worker exited; will relaunch"};
    }
    const double pause = next;
    // Stores the pause for the next quick exit: 5 leads to 10, 20 and 40, then min(60, 80) holds
    // it at 60.
    next = std::min(longestPause, 2 * pause);
    if (pacing) return {pause, std::nullopt};
    pacing = true;
    return {pause, "worker exited " + oneDecimal(afterRunning) + " s after its launch; will relaunch in " +
                       wholeSeconds(pause) + " s, and while workers keep exiting within " +
                       wholeSeconds(quickExit) + " s of their launch, after twice as long each time, up to " +
                       wholeSeconds(longestPause) + " s"};
}

// A short run that was ended on request changes nothing: it neither lengthens the pause nor breaks
// off a series of quick exits.
void WorkerRelaunchPacing::workerEnded(double afterRunning) {
    if (afterRunning < quickExit) return;
    next = firstPause;
    pacing = false;
}

} // namespace quenmire::windows
