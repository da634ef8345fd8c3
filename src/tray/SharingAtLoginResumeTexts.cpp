/*
 * Turns a Problem into the words the user reads: attentionLabel gives the short line, message the
 * panel's sentence. Both visit the variant with one overload for each alternative, so a new kind
 * of Problem does not compile until it has both texts. message passes an unreadable password on to
 * passwordMessage, which can also be called directly. Failures inside StartFailed are looser: both
 * functions end in a catch-all, so a new host failure compiles and silently gets the general
 * wording.
 */
#include "password/KeyringAnswer.h"
#include "support/Overloaded.h"
#include "tray/SharingAtLoginResume.h"

namespace quenmire::tray::SharingAtLogin {

using password::StoredPassword;

std::string attentionLabel(const Problem& problem) {
    struct Label {
        std::string operator()(const Problem::StoppedAfterCrashes&) const {
            return "Screen sharing stopped after repeated crashes";
        }
        std::string operator()(const Problem::PasswordUnreadable&) const {
            return "Screen sharing is off: the saved password couldn\u2019t be read";
        }
        std::string operator()(const Problem::StartFailed& p) const {
            using Failure = sharing::SharingHostFailure;
            // The port is named even in the short line, since the user needs it to find the other
            // program: port 5900 gives "port 5900 is in use".
            if (const auto* busy = std::get_if<Failure::PortInUse>(&p.failure.value()))
                return "Screen sharing couldn\u2019t start: port " + std::to_string(busy->port) +
                       " is in use";
            // A missing password can arrive as its own problem or inside a failed start; sending
            // it to the other overload keeps one wording for both.
            if (std::holds_alternative<Failure::NoPassword>(p.failure.value()))
                return (*this)(Problem::NoPasswordSaved{});
            // Listener and capture failures share this label; only message tells them apart.
            return "Screen sharing couldn\u2019t start";
        }
        std::string operator()(const Problem::AnotherCopyRunning&) const {
            return "Screen sharing is off: another copy is running";
        }
        std::string operator()(const Problem::ScreenUnreadable&) const {
            return "Screen sharing needs permission";
        }
        std::string operator()(const Problem::NoPasswordSaved&) const {
            return "Screen sharing is off: no password is saved";
        }
    };
    return std::visit(Label{}, problem.value);
}

std::string message(const Problem& problem) {
    struct Message {
        std::string operator()(const Problem::StoppedAfterCrashes& p) const {
            return "Quenmire Server quit unexpectedly " + std::to_string(p.count) +
                   " times in a row, so it stopped sharing. Choose Try again to share.";
        }
        std::string operator()(const Problem::PasswordUnreadable& p) const { return passwordMessage(p.why); }
        std::string operator()(const Problem::StartFailed& p) const {
            using Failure = sharing::SharingHostFailure;
            // std::visit needs the same return type from every lambda, which is why the plain
            // literals are wrapped in std::string. The generic lambda is chosen only when no
            // lambda names the failure's type, so the capture text covers whatever is not listed.
            return std::visit(
                support::Overloaded{
                    [](const Failure::PortInUse& busy) {
                        return "Port " + std::to_string(busy.port) +
                               " is already in use \u2014 another screen-sharing server may be running. Turn "
                               "it off, then share again.";
                    },
                    [](const Failure::ListenerFailed&) {
                        return std::string("Couldn\u2019t start listening for viewers");
                    },
                    [this](const Failure::NoPassword&) { return (*this)(Problem::NoPasswordSaved{}); },
                    // Capture that could not start, or stopped as it started.
                    [](const auto&) { return std::string("Couldn\u2019t capture the screen"); },
                },
                p.failure.value());
        }
        std::string operator()(const Problem::AnotherCopyRunning&) const {
            // "Try again" here and in the other sentences is the button title from
            // ShareChoice::title, so the wordings have to change together.
            return "Another copy of Quenmire Server is running. Quit it, then choose Try again.";
        }
        std::string operator()(const Problem::ScreenUnreadable&) const {
            return "Quenmire Server can\u2019t see your screen yet";
        }
        std::string operator()(const Problem::NoPasswordSaved&) const {
            return "No password is saved, so Quenmire Server didn\u2019t share. Set one, then choose Try "
                   "again.";
        }
    };
    return std::visit(Message{}, problem.value);
}

std::string passwordMessage(const StoredPassword::Unreadable& unreadable) {
    // The reason is set between a colon and a full stop, so its text has to read as a phrase
    // without a stop of its own.
    if (const auto* status = std::get_if<StoredPassword::Unreadable::Status>(&unreadable.value))
        return "Couldn\u2019t read the saved password: " + password::reason(status->status) + ".";
    if (std::holds_alternative<StoredPassword::Unreadable::TimedOut>(unreadable.value)) {
        return "Couldn\u2019t read the saved password: the keyring didn\u2019t answer. It may be asking for "
               "permission.";
    }
    // Reached for every unreadable case that is neither a keyring status nor a time-out. Its last
    // words repeat the title held in enterPasswordAgain, so a change to one calls for a change to
    // the other.
    return "The saved password can\u2019t be used. Enter it again.";
}

} // namespace quenmire::tray::SharingAtLogin
