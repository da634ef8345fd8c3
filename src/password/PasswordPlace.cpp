/*
 * Merges and prints places: `both` of `inKeyring()` and `inFile("/p")` has both parts set and
 * reads "keyring and file(/p)"; an empty place reads "nowhere".
 */
#include "password/PasswordPlace.h"

namespace quenmire::password {

PasswordPlace PasswordPlace::both(const PasswordPlace& a, const PasswordPlace& b) {
    return {a.keyring || b.keyring, a.file ? a.file : b.file};
}

std::string PasswordPlace::description() const {
    if (keyring && file) return "keyring and file(" + *file + ")";
    if (keyring) return "keyring";
    if (file) return "file(" + *file + ")";
    return "nowhere";
}

} // namespace quenmire::password
