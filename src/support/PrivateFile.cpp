/*
 * Puts a file in place in one step. replace checks the path, has makeFolders build the way to it,
 * then fills a temporary file and renames it over the target. Once the temporary file exists, each
 * failed step up to the rename goes through fail, which removes it and throws.
 */
#include "support/PrivateFile.h"

#include "support/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::support::PrivateFile {

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

} // namespace

// The base is initialised first, so it reads both strings before they are moved from.
WriteError::WriteError(std::string path, std::string reason, int error)
    : std::runtime_error(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)),
      error_(error) {}

void makeFolders(const std::string& folder) {
    std::string built;
    std::size_t start = 0;
    // "/a//b" makes "/a", then "/a/b": the empty name between the slashes is skipped.
    while (start <= folder.size()) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string::npos) slash = folder.size();
        if (slash > start) {
            built += '/' + folder.substr(start, slash - start);
            // Making first and looking after also accepts a folder another process makes
            // meanwhile.
            if (::mkdir(built.c_str(), 0700) != 0) {
                int error = errno;
                struct stat status {};
                if (::stat(built.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
                    throw WriteError(folder, "mkdir " + built + ": " + errorText(error), error);
                }
            }
        }
        start = slash + 1;
    }
}

void replace(const std::string& path, const std::string& bytes) {
    std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash + 1 == path.size()) {
        throw WriteError(path, "not the absolute path of a file");
    }
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    makeFolders(folder);

    // The temporary name starts with a point and the file's own name, so
    // that a left-over one is hidden and tells what it was.
    std::string temporary = (slash == 0 ? "" : folder) + "/." + path.substr(slash + 1) + "-XXXXXX";
    // mkostemp writes the chosen name into temporary, which unlink and rename then use.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen()) {
        int error = errno;
        throw WriteError(path, errorText(error), error);
    }

    auto fail = [&](const char* step) {
        // Saved first, since closing and unlinking may change errno.
        int error = errno;
        file.reset();
        ::unlink(temporary.c_str());
        throw WriteError(path, std::string(step) + ": " + errorText(error), error);
    };
    if (::fchmod(file.get(), 0600) != 0) fail("fchmod");
    if (!support::writeAll(file.get(), std::string_view(bytes))) fail("write");
    // Before the rename, or a crash could leave the name on unwritten data.
    if (::fsync(file.get()) != 0) fail("fsync");
    // Released first, so that fail cannot close the same number twice.
    if (::close(file.release()) != 0) fail("close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename");

    // Flush the folder too, so that the rename itself survives a crash. A
    // failure here changes nothing about the file in place.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen()) ::fsync(directory.get());
}

} // namespace quenmire::support::PrivateFile
