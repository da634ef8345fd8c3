#pragma once

#include "support/Environment.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::x11 {

// The cookie that opens an X display: the "MIT-MAGIC-COOKIE-1" entry of an
// Xauthority file that fits the display on this host. The file is read with
// plain POSIX calls and a size limit, and never written; the choice is a
// pure function over the parsed entries. Every failure (a missing,
// unreadable, oversized or irregular file, no host name, nothing fitting)
// gives none, with no message; a malformed tail is not a failure.
//
// A value; the static functions may be called from any thread.
struct X11Authority {
    static constexpr const char* cookieProtocol = "MIT-MAGIC-COOKIE-1";
    // The largest Xauthority file that is read.
    static constexpr std::size_t maximumFileBytes = 65536;

    // Address families of the file.
    static constexpr std::uint16_t familyLocal = 256;
    static constexpr std::uint16_t familyWild = 65535;

    using Bytes = std::vector<std::uint8_t>;

    // One record of the file.
    struct Entry {
        std::uint16_t family = 0;
        // For familyLocal, the host name.
        Bytes address;
        // The display number as decimal text; empty for any display.
        Bytes number;
        // The authorization protocol name.
        Bytes name;
        // The cookie.
        Bytes data;

        // The record as the file holds it: the family, then each field after
        // its length, all big-endian. Throws Unencodable when a field is
        // longer than 65,535 bytes, which the format cannot hold.
        Bytes bytes() const;
        bool operator==(const Entry&) const = default;
    };

    // An entry with a field too long for the file format.
    class Unencodable : public std::exception {
      public:
        explicit Unencodable(std::string description) : description_(std::move(description)) {}
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

      private:
        std::string description_;
    };

    // The protocol name; always cookieProtocol when chosen here.
    std::string name;
    // The cookie.
    Bytes data;

    bool operator==(const X11Authority&) const = default;

    // The file Xlib reads when nobody names one: the one XAUTHORITY names,
    // else .Xauthority in HOME, an empty variable counting as unset; none
    // when neither is set.
    static std::optional<std::string> defaultFile(const support::Environment& environment);
    // Reads the file at `file` (at most maximumFileBytes, a regular file,
    // symbolic links followed) and chooses the cookie for `display` on this
    // host; none on any failure or when nothing fits.
    static std::optional<X11Authority> forDisplay(const std::string& display, const std::string& file);
    // Every complete record of a file, in file order; a truncated last
    // record is dropped.
    static std::vector<Entry> entries(const Bytes& bytes);
    // The first cookie entry for the local display `display` on host
    // `hostname` (or for any host); none for a display with a host part.
    static std::optional<X11Authority> choose(const std::vector<Entry>& entries, const std::string& display,
                                              const std::string& hostname);
};

} // namespace quenmire::x11
