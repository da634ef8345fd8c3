#pragma once

#include <stdexcept>
#include <string>

namespace quenmire::support {

// Writing a file that only its owner may read, so that a crash or a second
// writer never leaves half of it in place: the bytes go into a private
// temporary file beside it (mode 0600), are flushed to disk and renamed over
// the file; the folder is flushed after the rename. Missing folders are made
// with mode 0700. Plain POSIX calls and no state: any thread may call these.
namespace PrivateFile {

// Why a write failed: which path and step, and the system's words.
class WriteError : public std::runtime_error {
  public:
    WriteError(std::string path, std::string reason, int error = 0);
    // The file or folder that could not be written.
    const std::string& path() const { return path_; }
    // The step and the system's words: "rename: Permission denied".
    const std::string& reason() const { return reason_; }
    // The system's error number, 0 when the failure had none.
    int error() const { return error_; }

  private:
    std::string path_;
    std::string reason_;
    int error_;
};

// Makes `folder` and every missing folder above it, mode 0700. A folder
// already there is left as it is. Throws WriteError naming `folder`.
void makeFolders(const std::string& folder);

// Replaces the file at the absolute `path` with `bytes`, mode 0600, making
// missing folders. Throws WriteError naming `path`; on failure the file in
// place is untouched and no temporary file is left behind.
void replace(const std::string& path, const std::string& bytes);

} // namespace PrivateFile

} // namespace quenmire::support
