#pragma once

#include "password/ServerPasswordFile.h"
#include "support/Console.h"
#include "support/Environment.h"

namespace quenmire::password {

// "quenmire-server --setup": sets the password that viewers must give.
//
// On a terminal it asks twice without echo and compares; from a pipe or a
// file it reads one line. The password must pass the password rule; it is
// stored in the password file, the earlier version's "server.env" files are
// removed, and the dialogue says where the password is kept, and how much of
// a long one viewers check. Nothing of the password is ever written out.
// Runs on the caller's thread.
namespace PasswordSetup {

// The process's exit status: 0 when the password was set (and every earlier
// file removed), 1 otherwise, with the reason on the errors descriptor.
int run(const support::Console& console, const support::Environment& environment,
        const support::HomeLookup& home = support::passwordDatabaseHome);

} // namespace PasswordSetup

} // namespace quenmire::password
