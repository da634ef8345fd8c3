/*
 * Judges bytes as a password and names the refusals for logs. Reading and writing go through the
 * same checks; writing then also demands that the accepted text equal the input, so that what is
 * stored reads back unchanged.
 */
#include "password/ServerPasswordRule.h"

#include "support/LogDescription.h"
#include "support/Unicode.h"

namespace quenmire::password::ServerPasswordRule {

std::string description(Problem problem) {
    switch (problem) {
    case Problem::empty:
        return "empty";
    case Problem::controlCharacter:
        return "controlCharacter";
    case Problem::notUTF8:
        return "notUTF8";
    case Problem::tooLong:
        return "tooLong";
    }
    return "unknown";
}

std::string nestedDescription(Problem problem) {
    return support::LogDescription::nested("password.ServerPasswordRule.Problem", description(problem));
}

Result password(std::string_view bytes) {
    // "abc\r\n" becomes "abc", but "abc\n\n" keeps one "\n" and is refused below as a control
    // character.
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.remove_suffix(1);
        if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    }
    // Length first, so that an overlong input is refused as too long
    // whatever else is wrong with it.
    if (bytes.size() > maximumBytes) return Problem::tooLong;
    if (bytes.empty()) return Problem::empty;
    for (char c : bytes) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as a control
        // character without this cast.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return Problem::controlCharacter;
    }
    // The repaired copy serves for comparison: any difference refuses the input, so a password is
    // never silently altered.
    std::string text = support::repairedUTF8(bytes);
    if (text != bytes) return Problem::notUTF8;
    return text;
}

Result password(const std::vector<std::uint8_t>& bytes) {
    return password(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Problem> problemWriting(std::string_view text) {
    Result result = password(text);
    if (const auto* problem = std::get_if<Problem>(&result)) return *problem;
    if (std::get<std::string>(result) != text) return Problem::controlCharacter;
    return std::nullopt;
}

} // namespace quenmire::password::ServerPasswordRule
