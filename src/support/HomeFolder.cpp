/*
 * Picks the home folder: an absolute HOME wins, and only without one is the lookup run, its answer
 * held to the same test by absolute().
 */
#include "support/HomeFolder.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace quenmire::support {

std::optional<std::string> passwordDatabaseHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A long entry (many groups' worth of text) needs a larger buffer.
    int error = 0;
    // From 16384 bytes, six doublings reach 1048576; if that is still too small, ERANGE stays in
    // error and the result is none.
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // A user without an entry gives error 0 and a null found.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // pw_dir points into buffer, so the text is copied out before that goes.
    return std::string(found->pw_dir);
}

namespace {

std::optional<std::string> absolute(const std::string* text) {
    if (text == nullptr || text->empty() || text->front() != '/') return std::nullopt;
    return *text;
}

} // namespace

std::optional<std::string> homeFolder(const Environment& environment, const HomeLookup& home) {
    auto fromEnvironment = environment.find("HOME");
    std::optional<std::string> folder =
        absolute(fromEnvironment == environment.end() ? nullptr : &fromEnvironment->second);
    if (!folder && home) {
        std::optional<std::string> fromDatabase = home();
        folder = absolute(fromDatabase ? &*fromDatabase : nullptr);
    }
    return folder;
}

} // namespace quenmire::support
