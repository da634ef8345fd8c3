/*
 * Runs the set-up dialogue: find the file's path, obtain a password, store it, then clear away
 * files from earlier versions. The steps depend on this order, since old files may go only once
 * the new password is stored. Each step that fails before that ends the run through
 * `nothingChanged`.
 */
#include "password/PasswordSetup.h"

#include "password/CheckedLength.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quenmire::password::PasswordSetup {

using support::Console;
using support::Environment;

namespace {

using ServerPasswordFile::Problem;

// Returns the exit status as well as writing the reason, so callers can end with `return
// nothingChanged(...)`. Use it only before the store succeeds, or its message would be untrue.
int nothingChanged(const Console& console, const std::string& why) {
    Console::write(console.errors, "Nothing was changed: " + why + ".\n");
    return 1;
}

// The password that the person gave, or the exit status of a dialogue that
// ended without one.
std::variant<std::string, int> askOnTerminal(const Console& console) {
    // The first entry is checked against the rule before the second is asked for, so nobody
    // repeats a password that would be refused anyway.
    auto first = console.readHiddenLine("New password for viewers: ");
    if (!first) return nothingChanged(console, "no password was given");
    auto password = ServerPasswordFile::password(*first);
    if (auto* problem = std::get_if<Problem>(&password))
        return nothingChanged(console, problem->description());
    auto again = console.readHiddenLine("The same again: ");
    if (!again) return nothingChanged(console, "no password was given");
    auto repeated = ServerPasswordFile::password(*again);
    // Compares the whole variants. A second entry that breaks the rule holds a `Problem`, which
    // never equals the accepted first password, so it too is reported as a difference.
    if (repeated != password) return nothingChanged(console, "the two passwords differ");
    return std::get<std::string>(std::move(password));
}

std::variant<std::string, int> readFromInput(const Console& console) {
    auto password = ServerPasswordFile::password(ServerPasswordFile::readLine(console.input));
    if (auto* problem = std::get_if<Problem>(&password))
        return nothingChanged(console, problem->description());
    return std::get<std::string>(std::move(password));
}

} // namespace

int run(const Console& console, const Environment& environment, const support::HomeLookup& home) {
    // Settled before the person is asked, so that no password is typed that has nowhere to go.
    auto file = ServerPasswordFile::path(environment, home);
    if (!file) {
        return nothingChanged(
            console,
            ServerPasswordFile::StartProblem{ServerPasswordFile::StartProblem::Nowhere{}}.description());
    }
    auto given = console.inputIsTerminal() ? askOnTerminal(console) : readFromInput(console);
    // An `int` means the dialogue ended and has already said why; nothing more is written.
    if (auto* status = std::get_if<int>(&given)) return *status;
    const std::string& password = std::get<std::string>(given);
    try {
        ServerPasswordFile::store(password, *file);
    } catch (const Problem& problem) {
        return nothingChanged(console, problem.description());
    }
    Console::write(console.output, "The password is set. It is kept in " + *file + ".\n");
    if (auto notice = CheckedLength::notice(password)) Console::write(console.output, *notice + "\n");

    // The password is set from here on. A leftover file that cannot be removed makes the status 1
    // but does not undo the new password.
    int status = 0;
    // Goes through all the paths even after one fails, so the person learns of every file to
    // remove by hand.
    for (const auto& earlier : ServerPasswordFile::earlierPaths(environment, home)) {
        if (::unlink(earlier.c_str()) == 0) {
            Console::write(console.output,
                           "Removed " + earlier + ", where an earlier version kept the password.\n");
        } else if (errno != ENOENT && errno != ENOTDIR) {
            // ENOTDIR: a part of the path is no folder, so no file is there.
            Console::write(console.errors,
                           "Could not remove " + earlier + ": " + std::strerror(errno) +
                               ". Remove it by hand: the password in it is no longer used.\n");
            status = 1;
        }
    }
    return status;
}

} // namespace quenmire::password::PasswordSetup
