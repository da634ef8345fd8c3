#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmire::support {

// The product's version texts. The version is stamped in by the build; the
// functions that word it take it as an argument, defaulting to the stamp,
// so that an unstamped build's wording can be tried too. Any thread may call
// these.
namespace ServerVersion {

inline constexpr const char* productName = "Quenmire Server";

// The version stamped into this build ("1.0.3"), none in a build without one.
std::optional<std::string> stamped();

// "Version 1.0.3"; "Version unknown" without a stamp.
std::string shown(const std::optional<std::string>& version = stamped());
// "Quenmire Server 1.0.3"; "Quenmire Server (version unknown)" without a stamp.
std::string commandLine(const std::optional<std::string>& version = stamped());

// "Linux " and the distribution's pretty name from os-release ("Linux
// Debian GNU/Linux 12 (bookworm)"); without one, "Linux " and the kernel's
// release ("Linux 6.1.0-18-amd64"); "Linux" alone when neither is known.
std::string system();
// The same from an os-release text and a kernel release already read (none:
// no file, no release).
std::string systemFrom(const std::optional<std::string>& osRelease,
                       const std::optional<std::string>& kernelRelease = std::nullopt);
// PRETTY_NAME of an os-release text, unquoted; none when absent or empty.
std::optional<std::string> prettyName(std::string_view osRelease);

// The command line text, " ", `word`, ", on " and the system:
// "Quenmire Server 1.0.3 starting, on Linux Debian GNU/Linux 12 (bookworm)".
std::string startLine(const std::string& word, const std::optional<std::string>& version = stamped());

} // namespace ServerVersion

} // namespace quenmire::support
