/*
 * Turns the arguments into either a mode or a one-line problem. The constructor first looks for
 * self-test flags wherever they stand, since the flag decides which other arguments are legal;
 * without one, only --synthetic is accepted. For --sas-selftest the remaining arguments go to
 * readSASSelftest, which fills a local value and stores it once the whole line has passed. A
 * failing path leaves the mode at Server.
 */
#include "editions/windows/WindowsCommandLine.h"

#include <algorithm>
#include <limits>
#include <set>

namespace quenmire::windows {

namespace {

const std::string nothingStarted = "; nothing was started";

// A whole decimal number: an optional sign, then digits only, in range.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Empty text and a bare sign both end here, as neither has a digit.
    if (i == text.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative side reaches one further than the positive: 9223372036854775808 against
    // 9223372036854775807.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before the multiplication, so the new magnitude can neither pass the limit nor
        // wrap. For a positive number that has reached 922337203685477580, a next digit 7 allows
        // up to 922337203685477580 and passes, while 8 allows only 922337203685477579 and fails.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // The lowest value is returned directly because its magnitude does not fit in a signed 64-bit
    // integer, so it could not be cast and then negated.
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
}

} // namespace

WindowsCommandLine::WindowsCommandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> selftests;
    for (const auto& a : arguments)
        if (a == "--dxgi-selftest" || a == "--wake-selftest" || a == "--sas-selftest") selftests.push_back(a);
    if (selftests.size() >= 2) {
        // Repeating one flag and mixing different ones get separate messages; two alike plus a
        // different third count as mixing.
        bool same =
            std::all_of(selftests.begin(), selftests.end(), [&](const auto& s) { return s == selftests[0]; });
        problem = same ? selftests[0] + " is given twice" + nothingStarted
                       : "only one of --dxgi-selftest, --wake-selftest and --sas-selftest at a time" +
                             nothingStarted;
        return;
    }
    if (selftests.size() == 1) {
        const std::string& flag = selftests[0];
        std::vector<std::string> rest;
        for (const auto& a : arguments)
            if (a != flag) rest.push_back(a);
        if (flag == "--sas-selftest") {
            readSASSelftest(rest);
            return;
        }
        if (!rest.empty()) {
            problem = rest[0] + " is not an option of " + flag + nothingStarted;
            return;
        }
        mode = flag == "--dxgi-selftest" ? Mode(DXGISelftest{}) : Mode(WakeSelftest{});
        return;
    }
    for (const auto& a : arguments) {
        if (a != "--synthetic") {
            problem = a + " is not an option without one of the selftests" + nothingStarted;
            return;
        }
    }
    // Every argument is --synthetic by now, so two or more can only be a repeat.
    if (arguments.size() >= 2) {
        problem = "--synthetic is given twice" + nothingStarted;
        return;
    }
    mode = Server{!arguments.empty()};
}

void WindowsCommandLine::readSASSelftest(const std::vector<std::string>& arguments) {
    SASSelftest read;
    std::set<std::string> seen;
    auto fail = [&](const std::string& text) {
        // Puts the mode back to its default, because this method is public and may run on an
        // object that already holds another mode.
        mode = Server{};
        problem = text + nothingStarted;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Only option names enter the set: a value is stepped over by the extra ++i of its option
        // and is never tested as a repeat.
        if (!seen.insert(a).second) return fail(a + " is given twice");
        const std::string* value = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
        if (a == "--live") {
            read.live = true;
        } else if (a == "--console") {
            read.console = true;
        } else if (a == "--hold-event") {
            auto seconds = value ? wholeNumber(*value) : std::nullopt;
            // A missing value, text that is not a number and a number out of range all fail alike:
            // 0 and 3601 are refused, 1 and 3600 pass.
            if (!seconds || *seconds < 1 || *seconds > holdEventLimit)
                return fail("--hold-event takes a number of seconds, 1 to " + std::to_string(holdEventLimit));
            read.holdEventSeconds = seconds;
            ++i;
        } else if (a == "--console-child") {
            // Refusing a value that begins with "--" keeps "--console-child --live" from taking
            // the next option as its path.
            if (!value || value->empty() || value->starts_with("--"))
                return fail("--console-child takes the path of its log");
            read.consoleChildLog = *value;
            ++i;
        } else {
            return fail(a + " is not an option of --sas-selftest");
        }
    }
    // Combinations are tested after the loop so that the order of the options makes no difference.
    if (read.holdEventSeconds && (read.live || read.console || read.consoleChildLog))
        return fail("--hold-event stands in for the service and takes no other option");
    if (read.console && read.consoleChildLog) return fail("--console and --console-child together");
    mode = read;
    problem.reset();
}

} // namespace quenmire::windows
