/*
 * Turns each reason for refusing the password file, or for refusing to start because of it, into a
 * sentence for the person who runs the server. Both kinds of problem are variants visited by the
 * same function object; a start problem that wraps a file problem reuses the text which the file
 * problem built for itself on construction. Nothing here reads a file or logs; the one thing asked
 * of the system is the effective uid.
 */
#include "password/ServerPasswordFile.h"

#include <cstdio>
#include <unistd.h>

namespace quenmire::password::ServerPasswordFile {

namespace {

const char* const setupAdvice = "quenmire-server --setup";
const char* const defaultFile = "~/.config/quenmire/password";

// A 32-bit value takes at most 11 octal digits, so 16 bytes hold it with its terminating zero.
// There is no leading 0: 420 comes out as "644", the form that chmod takes.
std::string octal(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

std::string ruleDescription(ServerPasswordRule::Problem problem) {
    using Rule = ServerPasswordRule::Problem;
    switch (problem) {
    case Rule::empty:
        return "the password is empty";
    case Rule::controlCharacter:
        return "the password holds a control character (a tab, an arrow key, a second line), which no viewer "
               "can type";
    case Rule::notUTF8:
        return "the password is not UTF-8 text";
    case Rule::tooLong:
        return "the password is longer than " + std::to_string(maximumBytes) + " bytes";
    }
    // Reached only by a value outside the four cases. The switch has no default, which lets a
    // compiler warn when a new case lacks its sentence.
    return "the password is refused";
}

// std::visit needs an overload for every alternative of both variants, so a new kind of problem
// does not compile until it has its text here.
struct Describe {
    std::string operator()(const Problem::Unreadable& p) const {
        return p.path + " cannot be read: " + p.reason;
    }
    std::string operator()(const Problem::NotAFile& p) const { return p.path + " is not a regular file"; }
    std::string operator()(const Problem::NotYours& p) const {
        return p.path + " belongs to uid " + std::to_string(p.owner) + ", not to this user (uid " +
               std::to_string(::geteuid()) + ")";
    }
    std::string operator()(const Problem::Exposed& p) const {
        return p.path + " can be read or written by other users (mode " + octal(p.mode) +
               "): make it yours alone with: chmod 600 " + p.path;
    }
    std::string operator()(const Problem::Unwritable& p) const {
        return p.path + " cannot be written: " + p.reason;
    }
    std::string operator()(ServerPasswordRule::Problem p) const { return ruleDescription(p); }

    std::string operator()(const StartProblem::EnvironmentVariable& p) const {
        std::string text = "QUENMIRE_VNC_PASSWORD is set, and on Linux the password is not taken from the "
                           "environment. Set it with: quenmire-server --setup (it is kept in " +
                           p.file.value_or(defaultFile) + ")";
        // The text so far ends without punctuation, since one ending starts a new sentence and the
        // other carries on the same one.
        if (p.afterUpgrade) {
            return text + ". If this is the user service, it is still running the unit installed before an "
                          "upgrade, which hands that file over: run quenmire-server --setup (it removes "
                          "server.env), then systemctl --user daemon-reload";
        }
        return text + ", and unset the variable (for the service: systemctl --user unset-environment "
                      "QUENMIRE_VNC_PASSWORD, or the drop-in that sets it)";
    }
    std::string operator()(const StartProblem::File& p) const {
        // A rule problem's sentence, such as "the password is empty", names no file, so the path
        // is added here. The other file problems begin with their path already and would name it
        // twice.
        if (p.problem.passwordProblem()) {
            return p.problem.description() + ", in " + p.path + ". Set it again with: " + setupAdvice;
        }
        return p.problem.description();
    }
    std::string operator()(const StartProblem::OnlyEarlier& p) const {
        return p.earlier +
               " holds this server's password as an earlier version kept it, and is no longer read, so the "
               "server would have no password, and let no one in. Set the password again with: "
               "quenmire-server --setup (it is kept in " +
               p.file + " from now on, and --setup removes that file)";
    }
    std::string operator()(const StartProblem::Nowhere&) const {
        return "cannot tell where the password is kept: HOME is not set, and this user has no home directory";
    }
};

} // namespace

// The text is built from value_, not from the moved-from argument, so value_ must be declared
// before description_ in the class: members are initialised in declaration order.
Problem::Problem(Case value) : value_(std::move(value)), description_(std::visit(Describe{}, value_)) {}

// Empty when the problem lies with the file itself, such as its owner or mode, rather than with
// the bytes in it.
std::optional<ServerPasswordRule::Problem> Problem::passwordProblem() const {
    if (const auto* problem = std::get_if<ServerPasswordRule::Problem>(&value_)) return *problem;
    return std::nullopt;
}

std::string StartProblem::description() const {
    return std::visit(Describe{}, value);
}

} // namespace quenmire::password::ServerPasswordFile
