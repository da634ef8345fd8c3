/*
 * Works out which desktop to share from logind's sessions and the environment variables, all of
 * them passed in by the caller. `finding` first settles which environment to read, then lets the
 * session that `choose` picks decide, and falls back on the environment when logind yields no
 * single session. Its result carries the words that explain it. Apart from that, an environment
 * block can be parsed into a map, and a process ID given as text can be checked against the
 * parent's.
 */
#include "desktop/LinuxDesktopSession.h"

#include "desktop/X11DisplayName.h"

#include <algorithm>
#include <limits>

namespace quenmire::desktop::LinuxDesktopSession {

using support::Environment;

namespace {

// A variable set to the empty string counts as absent, so an empty DISPLAY is never taken for a
// display.
std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::optional<std::string> lookUp(const std::map<std::string, std::string>& map, const std::string& name) {
    const auto found = map.find(name);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// An entry may be a bare name, which removes any value, or a full assignment, which removes only
// that value: "DISPLAY=:0" takes out :0 but leaves :1.
bool unsets(const UnitEnvironment& unit, const std::string& name, const std::string& value) {
    return std::ranges::any_of(
        unit.unset, [&](const std::string& entry) { return entry == name || entry == name + "=" + value; });
}

// The graphical sessions of `uid` that are not closing, in logind's order.
std::vector<Session> candidates(const std::vector<Session>& sessions, std::uint32_t uid) {
    std::vector<Session> kept;
    for (const auto& session : sessions)
        if (session.uid == uid && session.isGraphical() && session.state != "closing")
            kept.push_back(session);
    return kept;
}

// Narrows step by step and answers only when exactly one session is left: the sole candidate, else
// the sole active one, else the sole one on seat0 among the active ones, or among all when none is
// active. Two active sessions with one on seat0 give that one; two on seat0 give nothing, rather
// than a guess.
std::optional<Session> pick(const std::vector<Session>& candidates) {
    if (candidates.size() == 1) return candidates.front();
    std::vector<Session> active;
    std::ranges::copy_if(candidates, std::back_inserter(active),
                         [](const Session& session) { return session.state == "active"; });
    if (active.size() == 1) return active.front();
    const auto& pool = active.empty() ? candidates : active;
    std::vector<Session> onSeat0;
    std::ranges::copy_if(pool, std::back_inserter(onSeat0),
                         [](const Session& session) { return session.seat == "seat0"; });
    if (onSeat0.size() == 1) return onSeat0.front();
    return std::nullopt;
}

// Why `choose` chose no session among `sessions`.
std::string unchosen(const std::vector<Session>& sessions, std::uint32_t uid) {
    // A single candidate would have been chosen, so after a failed choice there are either none or
    // at least two, which the plural wording relies on.
    const auto kept = candidates(sessions, uid);
    if (kept.empty()) return "no graphical session of uid " + std::to_string(uid) + "'s";
    std::string ids;
    for (const auto& session : kept)
        ids += (ids.empty() ? "" : ", ") + session.id;
    return std::to_string(kept.size()) + " graphical sessions of uid " + std::to_string(uid) + "'s (" + ids +
           "), and no telling which to share";
}

// Where the finding's words come from, and the environment it reads.
struct Sources {
    // Starts with "DISPLAY" in every branch of `sources`; `Finding::displayFromEnvironment` looks
    // for that prefix.
    std::string displayLabel;
    std::string whyNot;
    std::string environmentLabel;
    Environment environment;
    bool managerAsked = false;
};

Sources sources(const Environment& own, const ManagerEnvironment& manager) {
    if (const auto* unavailable = std::get_if<ManagerEnvironment::Unavailable>(&manager.value)) {
        const auto why = "(the user's service manager could not be asked: " + unavailable->reason + ")";
        return {"DISPLAY " + why, "DISPLAY is not set " + why, "the environment", own};
    }
    if (const auto* asked = std::get_if<ManagerEnvironment::Answered>(&manager.value)) {
        const auto& unit = asked->unit;
        // The unit's own setting wins over the manager's, in the same order as in `environment`.
        // It is looked up separately here to tell a DISPLAY that the unit removes from one that
        // was never there.
        const auto display = unit.set.contains("DISPLAY") ? lookUp(unit.set, "DISPLAY")
                                                          : lookUp(asked->environment, "DISPLAY");
        return {unit.set.contains("DISPLAY") ? "DISPLAY from this service's unit"
                                             : "DISPLAY from the user's service manager",
                display && unsets(unit, "DISPLAY", *display)
                    ? "this service's unit takes DISPLAY out (UnsetEnvironment=)"
                    : "the user's service manager has no DISPLAY",
                "the user's service manager's environment", environment(own, asked->environment, unit), true};
    }
    return {"DISPLAY", "DISPLAY is not set", "the environment", own};
}

// A session variable to adopt: set in `environment`, and not already the
// process's own value.
std::optional<std::string> toAdopt(const Sources& sources, const Environment& own, const std::string& name) {
    // Unless the manager answered, the environment read is the process's own, so there is nothing
    // to adopt.
    if (!sources.managerAsked) return std::nullopt;
    auto value = nonEmpty(sources.environment, name);
    if (value && lookUp(own, name) == value) return std::nullopt;
    return value;
}

} // namespace

Finding finding(const Logind& logind, std::uint32_t uid, const Environment& own,
                const ManagerEnvironment& manager) {
    const auto from = sources(own, manager);
    const auto display = nonEmpty(from.environment, "DISPLAY");
    const auto x11 = [&](const std::string& shown, const std::string& said) {
        return Finding{Finding::X11{shown, said, toAdopt(from, own, "XAUTHORITY"),
                                    toAdopt(from, own, "XDG_CURRENT_DESKTOP"),
                                    toAdopt(from, own, "XDG_CONFIG_HOME")}};
    };

    std::string reason;
    if (const auto* answered = std::get_if<Logind::Sessions>(&logind.value)) {
        // The display serves as a hint that can settle which of several sessions is meant.
        if (const auto chosen = choose(answered->sessions, uid, display)) {
            const auto label = "logind session " + chosen->id;
            // Any chosen session of a type other than "x11" ends the search here, even when
            // DISPLAY is set.
            if (chosen->type != "x11")
                return {Finding::Wayland{label + " is a " + (chosen->type == "mir" ? "Mir" : "Wayland") +
                                         " session"}};
            if (!chosen->display.empty()) return x11(chosen->display, label + ", an X11 session");
            // The label begins with the DISPLAY source, not the session, so the stricter ownership
            // rule applies to this display.
            if (display)
                return x11(*display, from.displayLabel + "; " + label + ", an X11 session, names no display");
            return {Finding::NoDisplay{
                label + " is an X11 session, but logind names no display for it, and " + from.whyNot}};
        }
        reason = unchosen(answered->sessions, uid);
    } else {
        reason = std::get<Logind::Unavailable>(logind.value).reason;
    }

    // Tested before DISPLAY, because a Wayland session commonly sets DISPLAY as well, for its X11
    // apps.
    if (lookUp(from.environment, "XDG_SESSION_TYPE") == "wayland" ||
        nonEmpty(from.environment, "WAYLAND_DISPLAY"))
        return {Finding::Wayland{
            from.environmentLabel +
            " says this is a Wayland session (XDG_SESSION_TYPE, WAYLAND_DISPLAY); logind could "
            "not say: " +
            reason}};
    if (display) return x11(*display, from.displayLabel + "; logind could not say: " + reason);
    return {Finding::NoDisplay{"logind could not say (" + reason + "), and " + from.whyNot}};
}

// Starts from the process's own variables and replaces only the session ones. A session variable
// that neither the unit nor the manager has, or that the unit unsets, is erased: with DISPLAY=:0
// in `own` and none elsewhere, the result has no DISPLAY, so a stale value does not survive.
Environment environment(const Environment& own, const Environment& manager, const UnitEnvironment& unit) {
    Environment merged = own;
    for (const std::string name : sessionVariables) {
        auto value = unit.set.contains(name) ? lookUp(unit.set, name) : lookUp(manager, name);
        if (!value || unsets(unit, name, *value))
            merged.erase(name);
        else
            merged[name] = *value;
    }
    return merged;
}

Environment parse(const std::vector<std::string>& environmentBlock) {
    Environment parsed;
    for (const auto& entry : environmentBlock) {
        // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". Entries without a
        // name or without the sign are dropped, and a repeated name keeps its last value.
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        parsed[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return parsed;
}

// Returns the process ID only when the text is a whole decimal number, with an optional sign, that
// fits 32 bits, exceeds 1 and equals `parent`. A value that names some other process gives
// nothing.
std::optional<std::int32_t> spawningManager(const std::optional<std::string>& managerPID,
                                            std::int32_t parent) {
    if (!managerPID || managerPID->empty()) return std::nullopt;
    std::string_view digits = *managerPID;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Accumulated as a negative number, which reaches the 32-bit minimum.
    std::int64_t value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 - (digit - '0');
        // Checked after every digit, so the 64-bit value stays far from overflow however long the
        // text is.
        if (value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
    }
    if (!negative) {
        // The positive range is one shorter: "2147483648" passes the check in the loop as a
        // negative number and is refused here.
        if (-value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        value = -value;
    }
    const auto pid = static_cast<std::int32_t>(value);
    if (pid > 1 && pid == parent) return pid;
    return std::nullopt;
}

std::optional<Session> choose(const std::vector<Session>& sessions, std::uint32_t uid,
                              const std::optional<std::string>& display) {
    auto kept = candidates(sessions, uid);
    // The display narrows the choice only if some session matches it. When none does, all
    // candidates stay in play, so an outdated DISPLAY cannot hide the user's sessions.
    if (display && !display->empty()) {
        std::vector<Session> onDisplay;
        std::ranges::copy_if(kept, std::back_inserter(onDisplay), [&](const Session& session) {
            return !session.display.empty() &&
                   X11DisplayName::normalized(session.display) == X11DisplayName::normalized(*display);
        });
        if (!onDisplay.empty()) kept = std::move(onDisplay);
    }
    return pick(kept);
}

} // namespace quenmire::desktop::LinuxDesktopSession
