#pragma once

#include "password/PasswordPlace.h"
#include "password/SavedPasswordState.h"
#include "tray/SharingAtLoginResume.h"
#include "tray/StartAtLogin.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

// The share panel's decisions and words that need no toolkit: what a press
// of the main switch means, how the password and start-at-login rows read,
// which resume problems get a sentence of their own, and the fixed texts.
// Pure functions; the controller and the panel state call them on the main
// thread.
namespace quenmire::tray::PanelDecisions {

// What a press of the main switch means now.
struct SwitchPress {
    struct Share {
        std::string password;
        bool operator==(const Share&) const = default;
    };
    enum class Plain { stop, nothing, needsPassword, readAgainFirst, decideLaunchAgain };
    std::variant<Share, Plain> value;

    static SwitchPress share(std::string password) { return {Share{std::move(password)}}; }
    static SwitchPress stop() { return {Plain::stop}; }
    static SwitchPress nothing() { return {Plain::nothing}; }
    static SwitchPress needsPassword() { return {Plain::needsPassword}; }
    static SwitchPress readAgainFirst() { return {Plain::readAgainFirst}; }
    static SwitchPress decideLaunchAgain() { return {Plain::decideLaunchAgain}; }

    // The password is never written: "share(password: <hidden>)".
    std::string description() const;
    bool operator==(const SwitchPress&) const = default;
};

struct PasswordRow {
    // `writing`: a save or removal is under way, and the keyring may be
    // asking the person for its own password meanwhile.
    enum class Look { reading, set, notSet, problem, writing };
    Look look = Look::reading;
    std::string title;
    // The sentence about the save or removal under way, else about the last
    // one that failed, else where the last save kept the password.
    std::optional<std::string> detail = std::nullopt;
    bool offersEnterAgain = false;
    bool operator==(const PasswordRow&) const = default;
};

struct StartAtLoginRow {
    bool isOn = false;
    bool canChange = false;
    std::optional<std::string> note = std::nullopt;
    // The entry is switched off in the desktop's startup applications
    // settings, where only the person can switch it on again.
    bool switchedOffInDesktop = false;
    bool operator==(const StartAtLoginRow&) const = default;
};

// The last start-at-login outcome kept to show.
struct StartAtLoginNote {
    struct AgentDidNotTakeOver {
        bool operator==(const AgentDidNotTakeOver&) const = default;
    };
    // An autostart entry that the desktop could not start at the next login.
    struct AgentCannotStart {
        bool operator==(const AgentCannotStart&) const = default;
    };
    std::variant<StartAtLogin::TurnedOn, StartAtLogin::TurnedOff, StartAtLogin::Maintenance,
                 AgentDidNotTakeOver, AgentCannotStart>
        value;

    static StartAtLoginNote turnedOn(StartAtLogin::TurnedOn outcome) { return {std::move(outcome)}; }
    static StartAtLoginNote turnedOff(StartAtLogin::TurnedOff outcome) { return {std::move(outcome)}; }
    static StartAtLoginNote launchCheck(StartAtLogin::Maintenance outcome) { return {std::move(outcome)}; }
    static StartAtLoginNote agentDidNotTakeOver() { return {AgentDidNotTakeOver{}}; }
    static StartAtLoginNote agentCannotStart() { return {AgentCannotStart{}}; }

    std::string description() const;
    bool operator==(const StartAtLoginNote&) const = default;
};

// How the open panel holds its place.
enum class PanelHold {
    // It closes at a click elsewhere, as a popup under the tray item does.
    glance,
    // It stays open and above the other windows: the password is typed.
    typing,
    // It stays open and lets other windows come above it: a save or removal
    // is under way, and the keyring may show a window of its own to ask for
    // its password.
    waiting,
};

// A note's words, and whether they ask the person to switch the entry on
// in the desktop's settings (dropped once the entry is enabled).
struct Words {
    std::string text;
    bool switchedOffInDesktop = false;
    bool operator==(const Words&) const = default;
};

inline constexpr const char* readingPassword = "Reading the saved password\u2026";
inline constexpr const char* savingPassword = "Saving the password\u2026";
inline constexpr const char* removingPassword = "Removing the password\u2026";
inline constexpr const char* keyringMayAsk = "The keyring may ask for its password in a window of its own.";
inline constexpr const char* passwordRequired = "Password required";
inline constexpr const char* noPassword = "No password \u2014 set one to share";
inline constexpr const char* needsPassword = "Needs a password";
inline constexpr const char* guideButton = "Quenmire Server guide";
inline constexpr const char* guideName = "Guide";
inline constexpr const char* guideExtension = "html";
inline constexpr const char* resumingShortly = "Sharing again shortly\u2026";
// How long after turning start at login on the controller waits for the
// agent's copy to take over.
inline constexpr double agentTakeOverWait = 10;
inline constexpr const char* agentDidNotTakeOver =
    "Start at login is on, but Quenmire Server hasn\u2019t started that way yet. It will at the next login.";
inline constexpr const char* agentCannotStart =
    "Start at login is on, but the desktop can\u2019t start Quenmire "
    "Server that way: the program its entry names is missing or "
    "can\u2019t be run.";

// What the footer says when the desktop's opener could not open the guide
// at `path` (`why`, a clause), so that the person can open it themselves.
std::string guideNotOpened(const std::string& path, const std::string& why);

SwitchPress switchPressed(bool sharing, bool starting, const password::SavedPasswordState& password,
                          bool readUnderWay, bool runBegan);

// `underWay`: the change a save or removal under way makes; `keptIn`: where
// the last save kept the password.
PasswordRow passwordRow(const password::SavedPasswordState& state,
                        const std::optional<password::SavedPasswordFailure>& lastFailure,
                        std::optional<password::PasswordChange> underWay = std::nullopt,
                        const std::optional<password::PasswordPlace>& keptIn = std::nullopt);

// Where a save kept the password, in a sentence; none where it says nothing
// to a person (a store held in memory).
std::optional<std::string> keptWords(const password::PasswordPlace& place);

PanelHold panelHold(bool editingPassword, bool passwordWriteUnderWay);

// The sentence about a failed save or removal.
std::string message(const password::SavedPasswordFailure& failure);

// The sentence for a resume problem, or none for those the panel shows
// through warnings of their own.
std::optional<std::string> resumeMessage(const SharingAtLogin::Problem& problem);

bool offersResumeChoicesWhileWaiting(bool resumeWaiting, bool problemOnShow, bool sharing);

// `passwordBeingSaved` and `savedIn` as StartAtLogin::unavailable takes them.
StartAtLoginRow startAtLoginRow(SharingAtLogin::Role role, const SharingAtLogin::Saved& saved,
                                const std::optional<StartAtLogin::Status>& status, bool passwordSaved,
                                bool passwordInUseSaved, const std::optional<StartAtLoginNote>& note,
                                const SharingAtLogin::Choices& choices, bool passwordBeingSaved = false,
                                const std::optional<password::PasswordPlace>& savedIn = std::nullopt);

std::optional<Words> words(const StartAtLoginNote& note);

} // namespace quenmire::tray::PanelDecisions
