/*
 * Turns the raw observations of a wake self-test into values and sentences for its report. Display
 * changes are paired with events to give lags, which are then worded; lock readings are searched
 * for the first lock that follows a forced sleep; a text listing of assertions is parsed line by
 * line, holders() handing each indented line to holder(), and the result can go to othersLive()
 * for wording. Input counters are compared between two moments. Nothing is kept between calls, so
 * each result rests on the arguments alone.
 */
#include "editions/macos/MacWakeReadings.h"

#include "support/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quenmire::macos {

using MacWakeReadings::firstLock;
using MacWakeReadings::holder;
using MacWakeReadings::lagWord;
using MacWakeReadings::Pairing;

namespace {

int milliseconds(double seconds) {
    return static_cast<int>(std::lround(seconds * 1000));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // A non-space character is known to exist here, so the backward search cannot fail and the
    // length is at least one.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Up to the next space, leaving `rest` after it; empty parts are skipped.
std::string_view nextPart(std::string_view& rest) {
    // Leading spaces are skipped at the start of each call, which is why the remainder may be left
    // beginning with the space that ended the previous part. Only the space character separates; a
    // tab stays inside a part.
    auto first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(first);
    auto end = rest.find(' ');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    return part;
}

} // namespace

MacWakeReadings::Pairing MacWakeReadings::pair(const std::vector<DisplayEvent>& changes,
                                               const std::vector<DisplayEvent>& events) {
    struct Candidate {
        std::size_t change;
        std::size_t event;
        double lag;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        for (std::size_t j = 0; j < events.size(); ++j) {
            double lag = events[j].at - changes[i].at;
            // Both ends of the window are excluded: a lag of exactly -0.5 s or 3.0 s makes no
            // candidate. Sleep changes pair with sleep events and wake changes with wake events.
            if (changes[i].asleep == events[j].asleep && lag > -0.5 && lag < 3.0)
                candidates.push_back({i, j, lag});
        }
    }
    // Taking the smallest distance first lets the closest pair win over an earlier but looser one.
    // With sleep changes at 10.0 and 12.0 and one sleep event at 11.9, the lags are 1.9 and -0.1,
    // so the event goes to the second change. The stable sort settles equal distances by change
    // order, then event order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::fabs(a.lag) < std::fabs(b.lag);
    });
    std::vector<bool> changeTaken(changes.size()), eventTaken(events.size());
    Pairing pairing;
    for (const Candidate& candidate : candidates) {
        // A change and an event are each used at most once, so a duplicate event stays over and is
        // counted as unpaired.
        if (changeTaken[candidate.change] || eventTaken[candidate.event]) continue;
        changeTaken[candidate.change] = eventTaken[candidate.event] = true;
        pairing.lags.push_back(milliseconds(candidate.lag));
    }
    // The lags were collected by distance from zero, which mixes signs: -100 may come before 200
    // and after 50. Sorting restores the ascending order that Pairing promises.
    std::sort(pairing.lags.begin(), pairing.lags.end());
    // One lag was stored for each matched event, so the difference cannot be negative. Changes
    // that found no event are not counted here.
    pairing.unpaired = static_cast<int>(events.size() - pairing.lags.size());
    return pairing;
}

std::string MacWakeReadings::spread(const std::vector<int>& lags) {
    if (lags.empty()) return "";
    auto [low, high] = std::minmax_element(lags.begin(), lags.end());
    // Wide enough to negate any lag.
    long long min = *low, max = *high;
    if (min == max) return " (" + lagWord(*low) + ")";
    // Zero belongs to the after side, so -120 and 0 give "120 ms before to 0 ms after".
    if (min < 0 && max >= 0)
        return " (" + std::to_string(-min) + " ms before to " + std::to_string(max) + " ms after)";
    // With both ends negative the larger distance comes first: -300 and -50 read as "300 to 50 ms
    // before", still from earliest to latest.
    if (max < 0) return " (" + std::to_string(-min) + " to " + std::to_string(-max) + " ms before)";
    return " (" + std::to_string(min) + " to " + std::to_string(max) + " ms after)";
}

std::string MacWakeReadings::unpaired(int count) {
    if (count == 0) return "";
    return ", and " + std::to_string(count) + " more matched no change";
}

std::string MacWakeReadings::lagWord(int milliseconds) {
    if (milliseconds < 0) return std::to_string(-static_cast<long long>(milliseconds)) + " ms before";
    return std::to_string(milliseconds) + " ms after";
}

std::string MacWakeReadings::settleReading(const std::vector<std::string>& heldAtOnce,
                                           const std::vector<std::string>& heldAfterSettle,
                                           const std::vector<std::string>& heldNeither,
                                           const std::vector<std::string>& late) {
    std::string atOnce = joined(heldAtOnce, " and "), afterSettle = joined(heldAfterSettle, " and "),
                neither = joined(heldNeither, " and ");
    std::string sentence;
    // The order of the branches is the order of weight: a single entry that held only after the
    // settle decides for keeping it, whatever else held at once. Entries that held neither way
    // come next, and the settle is called unneeded outright only when neither of those lists has
    // an entry.
    if (!heldAfterSettle.empty()) {
        sentence = "keep the settle: " + afterSettle + " held only after it";
        if (!heldNeither.empty()) sentence += "; " + neither + " held neither way";
    } else if (!heldNeither.empty()) {
        sentence = heldAtOnce.empty() ? "no word on the settle: " + neither + " held neither way"
                                      : "the settle is not needed for " + atOnce + "; " + neither +
                                            " held neither way, so the settle did not help it";
    } else if (!heldAtOnce.empty()) {
        // A late entry narrows the claim from the whole Mac to the entries that held at once,
        // because the late one was not tried that way.
        sentence =
            late.empty() ? "the settle is not needed on this Mac" : "the settle is not needed for " + atOnce;
    } else {
        sentence = "no word on the settle";
    }
    // This clause is appended to whichever sentence was chosen, including "no word on the settle".
    if (!late.empty())
        sentence += "; " + joined(late, " and ") +
                    " was not declared at once, which says nothing of declaring at once";
    return sentence;
}

std::optional<double> MacWakeReadings::firstAsleep(double after, double before,
                                                   const std::vector<DisplayEvent>& events) {
    // The first match in list order is returned, not the smallest time, so the events must be in
    // time order for it to be the earliest.
    for (const DisplayEvent& event : events) {
        if (event.asleep && event.at > after && event.at < before) return event.at;
    }
    return std::nullopt;
}

std::optional<double> MacWakeReadings::firstLock(double after, double until,
                                                 const std::vector<LockEvent>& timeline) {
    for (const LockEvent& reading : timeline) {
        // Comparing the optional with true passes over readings that could not be taken. Unlike in
        // firstAsleep(), the upper end is included, so a lock read at the very moment of waking
        // still counts. The timeline must be in time order here too.
        if (reading.locked == true && reading.at > after && reading.at <= until) return reading.at;
    }
    return std::nullopt;
}

std::string MacWakeReadings::lockAtOff(const std::vector<ForcedSleep>& sleeps,
                                       const std::vector<LockEvent>& timeline, double end) {
    std::vector<const ForcedSleep*> kept;
    for (const ForcedSleep& sleep : sleeps) {
        // A sleep whose earlier lock state is unknown does not equal false and is left out, as is
        // one that began locked; neither can show that the display going off caused the lock.
        if (sleep.lockedWhileLit == false) kept.push_back(&sleep);
    }
    if (kept.empty()) return "not measured: the screen was locked before every sleep";
    std::vector<std::string> lags;
    std::optional<double> longestDark;
    for (const ForcedSleep* sleep : kept) {
        // A sleep with no recorded wake is taken to last until the end of the run.
        double stop = sleep->wokenAt.value_or(end);
        // The search starts when sleep was asked for, but the lag is measured from when the
        // display read asleep, so it can be negative. Asked at 100.0, asleep at 100.4 and locked
        // at 100.2 gives "200 ms before".
        if (auto lockedAt = firstLock(sleep->askedAt, stop, timeline)) {
            lags.push_back(lagWord(milliseconds(*lockedAt - sleep->flipAt)));
        } else {
            // The longest dark time without a lock is kept, since it is the strongest evidence
            // that darkness alone did not lock the session. Seeding with the current value lets
            // the first such sleep set it.
            longestDark = std::max(longestDark.value_or(stop - sleep->flipAt), stop - sleep->flipAt);
        }
    }
    std::string text = "turning the display off locked the session " + std::to_string(lags.size()) + " of " +
                       std::to_string(kept.size()) + " times it was unlocked";
    if (!lags.empty()) text += " (" + joined(lags, ", ") + " it read asleep)";
    if (longestDark) {
        char dark[64];
        std::snprintf(dark, sizeof dark, "%.1f", *longestDark);
        text += "; the other times it was not locked before the run lit the display again (dark " +
                std::string(dark) + " s at most)";
    }
    return text;
}

std::vector<AssertionHolder> MacWakeReadings::holders(std::string_view type, std::string_view listing) {
    constexpr std::string_view header = "Listed by owning process";
    std::vector<AssertionHolder> found;
    bool inSection = false;
    while (!listing.empty()) {
        auto end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        // The rest of the listing moves on before the line is examined, so the loop ends even when
        // lines are skipped and a last line without a newline is still read.
        listing = end == std::string_view::npos ? std::string_view{} : listing.substr(end + 1);
        // A blank line neither ends the section nor is parsed.
        if (line.empty()) continue;
        if (line.starts_with(header)) {
            inSection = true;
        } else if (inSection && (line.front() == ' ' || line.front() == '\t')) {
            // An indented line that holder() cannot read is dropped without closing the section;
            // the first line that is not indented closes it.
            auto read = holder(line);
            if (read && read->type == type) found.push_back(std::move(*read));
        } else {
            inSection = false;
        }
    }
    return found;
}

// Reads a line such as: pid 87(Helper (GPU)): [0x1] 00:01:02 SomeType named: "Playing". That gives
// pid 87, process Helper (GPU), age 00:01:02, type SomeType and name Playing. The bracketed id is
// skipped.
std::optional<AssertionHolder> MacWakeReadings::holder(std::string_view line) {
    line = trimmed(line);
    constexpr std::string_view idOpens = "): [";
    if (!line.starts_with("pid ")) return std::nullopt;
    auto open = line.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    // Searching for the whole "): [" rather than a bare parenthesis keeps process names that
    // contain parentheses intact.
    auto close = line.find(idOpens, open);
    if (close == std::string_view::npos) return std::nullopt;

    AssertionHolder read;
    std::string_view pid = line.substr(4, open - 4);
    auto [last, error] = std::from_chars(pid.data(), pid.data() + pid.size(), read.pid);
    // The number must fill all the text between "pid " and the parenthesis; trailing characters or
    // a value too large for 32 bits reject the line.
    if (pid.empty() || error != std::errc{} || last != pid.data() + pid.size()) return std::nullopt;
    read.process = line.substr(open + 1, close - open - 1);

    auto idCloses = line.find(']', close + idOpens.size());
    if (idCloses == std::string_view::npos) return std::nullopt;
    std::string_view rest = trimmed(line.substr(idCloses + 1));
    std::string_view age = nextPart(rest);
    std::string_view type = nextPart(rest);
    // After two parts have been taken, everything left is the name, so it may contain spaces.
    std::string_view name = trimmed(rest);
    if (age.empty() || type.empty() || name.empty()) return std::nullopt;
    read.age = age;
    read.type = type;
    if (name.starts_with("named: ")) name = trimmed(name.substr(7));
    // The length test keeps a lone quotation mark from counting as both the opening and the
    // closing one.
    if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    read.name = name;
    return read;
}

std::string MacWakeReadings::othersLive(const std::optional<std::vector<AssertionHolder>>& holders,
                                        std::string_view type, std::int32_t ownPID) {
    std::string kind(type);
    // A listing that could not be read is worded differently from one that was read and held no
    // others.
    if (!holders) return "the other " + kind + " assertions not read";
    std::vector<std::string> others;
    for (const AssertionHolder& holder : *holders) {
        if (holder.pid == ownPID) continue;
        // The cut is made at 48 grapheme clusters rather than bytes, so a long name is never split
        // inside a character.
        std::vector<std::string> characters = support::graphemeClusters(holder.name);
        std::string name = holder.name;
        if (characters.size() > 48) {
            characters.resize(48);
            name = joined(characters, "") + "...";
        }
        others.push_back(holder.process + " pid " + std::to_string(holder.pid) + ", " + holder.age + ", \"" +
                         name + "\"");
    }
    if (others.empty()) return "with no other " + kind + " live";
    return "with " + std::to_string(others.size()) + " other " + kind + " live (" + joined(others, "; ") +
           ")";
}

bool InputCounts::allZero() const {
    // With no counters at all this is true.
    return std::all_of(counts.begin(), counts.end(), [](const auto& counter) { return counter.second == 0; });
}

std::vector<std::string> InputCounts::rises(const InputCounts& earlier,
                                            const std::map<std::string, std::uint32_t>& allowance) const {
    std::vector<std::string> reports;
    for (const auto& [name, count] : counts) {
        auto before = earlier.counts.find(name);
        // A counter without an earlier reading has no baseline, so it is left out rather than
        // reported as having risen from zero.
        if (before == earlier.counts.end()) continue;
        // Unsigned arithmetic: a counter that wrapped still reads as a rise.
        std::uint32_t rise = count - before->second;
        // From 4294967290 to 4 the rise is 10; an allowance of 3 reports +7, and one of 10 reports
        // nothing. Testing before subtracting keeps the unsigned difference from wrapping below
        // zero.
        if (auto allowed = allowance.find(name); allowed != allowance.end()) {
            if (rise <= allowed->second) continue;
            rise -= allowed->second;
        } else if (rise == 0) {
            continue;
        }
        reports.push_back(name + " +" + std::to_string(rise));
    }
    return reports;
}

} // namespace quenmire::macos
