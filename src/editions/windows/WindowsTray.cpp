/*
 * Turns what is known of the service, the port, the saved settings and a failure into a start
 * decision and the wording to show for it. A failed start first becomes a Failure, whose key links
 * the steps: savedAfterFailedStart puts it in the settings, and decide and shouldNotify compare
 * against it so that an unchanged failure is not announced again unasked. The wording functions
 * test for PortInUseError and otherwise use the error's text, with holder naming the program on
 * the port. Nothing is stored here, so the caller has to keep the returned Saved.
 */
#include "editions/windows/WindowsTray.h"

#include "support/Unicode.h"

namespace quenmire::windows::WindowsTray {

using network::PortInUseError;
using network::PortOwner;

namespace {

const char* const prefix = "Quenmire Server \u2014 ";

// Without the default, an empty error text would give a blank status line and a notification of a
// lone full stop.
std::string capitalizedOrDefault(const std::string& text) {
    return text.empty() ? "Something went wrong" : support::firstUpperCased(text);
}

} // namespace

// A port error keeps its type, so the port and owner stay available to key and the wording
// functions. The result holds its own copy and outlives the exception.
Failure Failure::from(const std::exception& error) {
    if (const auto* portInUse = dynamic_cast<const PortInUseError*>(&error)) return Failure(*portInUse);
    return Failure(std::string(error.what()));
}

// The process name is lower-cased so that a change of letter case alone does not make a new
// failure. Without a name the key is, for example, "port 5900 ?". The process ID is left out, so
// the same program started again counts as the same failure.
std::string Failure::key() const {
    if (const auto* portInUse = std::get_if<PortInUseError>(&error)) {
        const auto& owner = portInUse->owner();
        // A holder whose name is empty has no name to tell it by.
        std::string name = owner && owner->processName && !owner->processName->empty()
                               ? support::asciiLowerCased(*owner->processName)
                               : "?";
        return "port " + std::to_string(portInUse->port()) + " " + name;
    }
    return "error " + std::get<std::string>(error);
}

std::string ShareChoice::title() const {
    if (std::holds_alternative<Share>(value)) return "Share this screen";
    if (std::holds_alternative<TryAgain>(value)) return "Try again";
    return "Stop trying to share";
}

// The order of the tests is the precedence: an installed service wins even over settings that say
// to share, and the port matters only once configured and sharing are both set. An Unknown service
// state goes on as NotInstalled does.
Decision decide(const Service& service, const PortCheck& port, const Saved& saved, bool atSignIn) {
    if (const auto* installed = std::get_if<Service::Installed>(&service.state))
        return {Decision::DeferToService{installed->running}};
    if (!saved.configured) return {Decision::FirstRun{}};
    if (!saved.sharing) return {Decision::StayOff{}};
    if (const auto* taken = std::get_if<PortCheck::Taken>(&port.result)) {
        // Away from sign-in this notifies each time. At sign-in an absent reportedFailure differs
        // from every key and so notifies, while a stored "port 5900 svchost.exe" silences that
        // holder on that port but not another.
        bool notify = !atSignIn || saved.reportedFailure != Failure(taken->error).key();
        return {Decision::PortTaken{taken->error, notify}};
    }
    return {Decision::Share{}};
}

// Has to match the conditions under which decide reads port.result; where this is false, the port
// value passed to decide has no effect.
bool needsPortCheck(const Service& service, const Saved& saved) {
    return saved.configured && saved.sharing && !service.isInstalled();
}

bool shouldNotify(const Failure& failure, const Saved& saved, bool userAsked) {
    return userAsked || saved.reportedFailure != failure.key();
}

// sharing becomes true although the start failed, so a configured app tries again at its next
// start instead of answering StayOff.
Saved savedAfterFailedStart(const Saved& saved, const Failure& failure) {
    return {saved.configured, true, failure.key()};
}

// A failure is ignored while sharing. Otherwise it gives two lines, and the first stands on its
// own unless a port is in use, where the second completes it.
std::vector<std::string> statusLines(bool sharing, int viewers, bool hasPassword,
                                     const std::optional<Failure>& failure, const std::string& ownProgram) {
    if (sharing) {
        if (viewers == 0) return {"Sharing \u2014 waiting for viewers"};
        if (viewers == 1) return {"Sharing \u2014 1 viewer watching"};
        return {"Sharing \u2014 " + std::to_string(viewers) + " viewers watching"};
    }
    if (!failure) return {hasPassword ? "Not sharing" : "Not sharing \u2014 set a password to share"};
    if (const auto* portInUse = std::get_if<PortInUseError>(&failure->error))
        return {"Not sharing \u2014 port " + std::to_string(portInUse->port()) + " is in use",
                "by " + holder(portInUse->owner(), ownProgram)};
    return {"Not sharing \u2014 couldn\u2019t start",
            support::clippedWithEllipsis(capitalizedOrDefault(std::get<std::string>(failure->error)), 80)};
}

std::vector<ShareChoice> shareChoices(bool sharing, const std::optional<Failure>& failure) {
    if (!sharing && failure) return {{ShareChoice::TryAgain{}}, {ShareChoice::StopTrying{}}};
    return {{ShareChoice::Share{sharing}}};
}

// The prefix counts towards the limit: its 18 characters leave 109 of the 127 for the text.
std::string tooltip(const std::string& text) {
    return support::clippedWithEllipsis(prefix + text, tooltipLimit);
}

// Joins two lines only for a port failure, as in "Not sharing — port 5900 is in use by
// svchost.exe". Another failure's error text stays out of the tooltip.
std::string tooltip(const std::vector<std::string>& lines, const std::optional<Failure>& failure) {
    if (lines.empty()) return tooltip(std::string());
    bool portInUse = failure && std::holds_alternative<PortInUseError>(failure->error);
    if (!portInUse || lines.size() == 1) return tooltip(lines.front());
    return tooltip(lines[0] + " " + lines[1]);
}

Notification notification(const Failure& failure, const std::string& ownProgram) {
    const std::string title = support::clippedWithEllipsis("Couldn\u2019t start sharing", titleLimit);
    std::string text;
    if (const auto* portInUse = std::get_if<PortInUseError>(&failure.error)) {
        const auto& owner = portInUse->owner();
        const std::string port = std::to_string(portInUse->port());
        // Tested before the service names, so a copy of this program is described as such even
        // when it runs as a service.
        if (owner && owner->isCopy(ownProgram)) {
            text = "Port " + port +
                   " is in use by another copy of Quenmire Server \u2014 perhaps another "
                   "signed-in user\u2019s. Only one can share this PC at a time.";
        } else {
            text = "Port " + port + " is in use by " + holder(owner, ownProgram) + ". " +
                   (owner && !owner->serviceNames.empty()
                        ? "Turn that server off or uninstall it, then choose Try again from this icon\u2019s "
                          "menu."
                        : "Close that program, then choose Try again from this icon\u2019s menu.");
        }
    } else {
        text = capitalizedOrDefault(std::get<std::string>(failure.error)) + ".";
    }
    return {title, support::clippedWithEllipsis(text, textLimit)};
}

std::string serviceInstalledMessage(std::optional<bool> running) {
    std::string state = !running   ? "."
                        : *running ? ", and the service is running."
                                   : ", but the service is not running at the moment.";
    return "Quenmire Server is installed as a system service on this PC" + state + " " +
           "This app does not share while the service is installed, so the two never compete, and it "
           "will close now.\n\nTo share from this app instead, uninstall Quenmire, which removes the "
           "service, then install it again, choosing \u201cFor me, while I\u2019m signed in\u201d.";
}

// Goes from the most telling name to the least: copy, first service name with the process name in
// brackets, process name, process ID. An empty process name counts as none.
std::string holder(const std::optional<PortOwner>& owner, const std::string& ownProgram) {
    if (!owner) return "another program";
    if (owner->isCopy(ownProgram)) return "another copy of Quenmire Server";
    const bool named = owner->processName && !owner->processName->empty();
    if (!owner->serviceNames.empty())
        return "\u201c" + owner->serviceNames.front() + "\u201d" +
               (named ? " (" + *owner->processName + ")" : "");
    if (named) return *owner->processName;
    return "process " + std::to_string(owner->processID);
}

} // namespace quenmire::windows::WindowsTray
