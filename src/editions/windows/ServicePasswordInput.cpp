/*
 * Turns the raw bytes given as a password into clean UTF-8 text or the first problem found, and
 * words each problem for the user. The checks run in an order that gives the most telling problem
 * first.
 */
#include "editions/windows/ServicePasswordInput.h"

#include "support/Unicode.h"

namespace quenmire::windows::ServicePassword::Input {

std::variant<std::string, Problem> password(std::string_view bytes) {
    // Measured before trimming, so a byte-order mark and line ends count: 4095 bytes plus CR LF is
    // 4097 and too long.
    if (bytes.size() > maximumBytes) return Problem::tooLong;
    // Tested before UTF-8 validity, which would fail on these bytes too and hide the more useful
    // answer.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return Problem::utf16;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Drops the line ends a shell adds; trailing spaces stay part of the password.
    while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n'))
        bytes.remove_suffix(1);
    if (bytes.empty()) return Problem::empty;
    if (!support::isValidUTF8(bytes)) return Problem::notUTF8;
    // NUL is valid UTF-8, so it needs its own test.
    if (bytes.find('\0') != std::string_view::npos) return Problem::containsNUL;
    if (bytes.find_first_of("\r\n") != std::string_view::npos) return Problem::moreThanOneLine;
    return std::string(bytes);
}

std::string message(Problem problem) {
    const std::string unchanged = " The stored password was not changed.";
    switch (problem) {
    case Problem::empty:
        return "No password was given." + unchanged;
    case Problem::notUTF8:
        return "The password is not UTF-8 text -- perhaps it is in a Windows code page. Send it as UTF-8." +
               unchanged;
    case Problem::utf16:
        return "The password is UTF-16 text (it starts with a UTF-16 byte-order mark, as a file written by "
               "Windows "
               "PowerShell's > or Out-File does). Send it as UTF-8." +
               unchanged;
    case Problem::containsNUL:
        return "The password contains a NUL character -- is it UTF-16 without a byte-order mark? Send it as "
               "UTF-8." +
               unchanged;
    case Problem::moreThanOneLine:
        return "The input has more than one line; give the password alone, on one line." + unchanged;
    case Problem::tooLong:
        break;
    }
    // The number is written out here and must change together with maximumBytes.
    return "The input is longer than 4096 bytes, so it is not a password." + unchanged;
}

} // namespace quenmire::windows::ServicePassword::Input
