/*
 * Decides after each start of the tray whether Windows may restart it once more, using a small
 * file of recent restart times. apply() reads that file, passes the decoded record to decide() and
 * writes back the record that comes out, so the count carries over from one process to the next.
 * decide() touches no file and takes the time as an argument. The recovery plan for the service at
 * the end is separate, fixed data.
 */
#include "editions/windows/CrashLoopGuard.h"

#include "support/BoundedRead.h"
#include "support/PrivateFile.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::windows {

using support::readBounded;

namespace {

// The window in whole minutes, as the log lines give it.
std::string windowMinutes() {
    return std::to_string(static_cast<int>(CrashLoopGuard::window / 60));
}

// A record holds a few time stamps; anything longer is not one.
constexpr std::size_t largestRecord = 64 * 1024;

// The bytes of the regular file at `path`; none when there is none or it
// cannot be read. Opened without waiting, so that a FIFO there blocks
// nothing, and read no further than a record can be long.
std::optional<std::string> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    // The check is made on the open descriptor, so it concerns the same file that is then read,
    // even if the path is replaced in between.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto bytes = readBounded(fd, largestRecord);
        // When the bounded read yields something other than bytes, the text stays absent and the
        // record counts as empty.
        if (const auto* read = std::get_if<std::vector<std::uint8_t>>(&bytes))
            text = std::string(read->begin(), read->end());
    }
    ::close(fd);
    return text;
}

} // namespace

CrashLoopGuard::Record CrashLoopGuard::Record::decoding(const std::optional<std::string>& data) {
    if (!data) return {};
    // With exceptions turned off, invalid JSON comes back as a discarded value, which is tested
    // next.
    auto json = nlohmann::json::parse(*data, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return {};
    auto found = json.find("restarts");
    if (found == json.end() || !found->is_array()) return {};
    std::vector<double> stamps;
    for (const auto& element : *found) {
        // One stamp that is not a number discards the whole record, not just that entry.
        if (!element.is_number()) return {};
        stamps.push_back(element.get<double>());
    }
    return Record(std::move(stamps));
}

std::string CrashLoopGuard::Record::encoded() const {
    return nlohmann::json{{"restarts", restarts}}.dump();
}

std::string CrashLoopGuard::ordinal(int n) {
    switch (n) {
    case 1:
        return "first";
    case 2:
        return "second";
    case 3:
        return "third";
    default:
        return std::to_string(n) + "th";
    }
}

CrashLoopGuard::Decision CrashLoopGuard::decide(Start start, double now, const Record& record) {
    // A start by a person clears the history and registers again, which is how a paused tray gets
    // out of the pause.
    if (start == Start::person) return {Record{}, true, false, std::nullopt};
    std::vector<double> kept;
    // A stamp exactly 600 seconds old has left the window. Stamps later than now, as after the
    // clock was set back, are dropped too, so they cannot count until the clock catches up.
    for (double t : record.restarts)
        if (now - window < t && t <= now) kept.push_back(t);
    // The present restart counts as well. At 1000 with stamps 390, 500 and 900, the first has
    // expired and 500, 900 and 1000 make three, which reaches the bound and pauses.
    kept.push_back(now);
    const int n = static_cast<int>(kept.size());
    if (n < bound)
        return {Record(std::move(kept)), true, false,
                "restarted by Windows after a crash (the " + ordinal(n) + " within " + windowMinutes() +
                    " minutes); sharing resumes if it was on, and viewers reconnect by themselves"};
    return {Record(std::move(kept)), false, true,
            "restarted by Windows after a crash, for the " + ordinal(n) + " time within " + windowMinutes() +
                " minutes: automatic restart is paused, since the tray keeps crashing. Quit Quenmire "
                "Server from its icon's menu and start it again (the Start menu, or the next sign-in) "
                "to let Windows watch over it again."};
}

CrashLoopGuard::Decision CrashLoopGuard::apply(Start start, double now, const std::string& recordFile) {
    Decision decision = decide(start, now, Record::decoding(readWhole(recordFile)));
    // Storing is best effort: the file in place stays whole when it fails,
    // and the decision stands either way.
    try {
        // Making the path absolute and encoding the record can throw as well as the write, so all
        // three stand inside the try.
        support::PrivateFile::replace(std::filesystem::absolute(recordFile).string(),
                                      decision.record.encoded());
    } catch (const nlohmann::json::exception&) {
    } catch (const support::PrivateFile::WriteError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    return decision;
}

std::optional<std::string> CrashLoopGuard::pausedMenuLine(bool paused) {
    if (!paused) return std::nullopt;
    return "Automatic restart paused \u2014 it crashed repeatedly";
}

// The reset period is in seconds but the delays are in milliseconds: 600 seconds, then waits
// growing from 5 to 60 seconds. Windows repeats the last step for failures beyond the fifth, so
// restarts go on at 60-second delays.
const ServiceFailureActions ServiceFailureActions::service{600,
                                                           {{Action::restart, 5'000},
                                                            {Action::restart, 10'000},
                                                            {Action::restart, 20'000},
                                                            {Action::restart, 40'000},
                                                            {Action::restart, 60'000}},
                                                           true};

} // namespace quenmire::windows
