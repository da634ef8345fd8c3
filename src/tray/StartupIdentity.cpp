/*
 * Checks, makes and reads startup identities. Text from another process goes through `checked`,
 * which gives an empty identity rather than a shortened one, and `time` reads back the number that
 * `madeAt` puts at the end.
 */
#include "tray/StartupIdentity.h"

#include <algorithm>
#include <charconv>

namespace quenmire::tray {

namespace {

constexpr std::string_view timeMark = "_TIME";

bool plain(char c) {
    // Bytes beyond ASCII fail whether `char` is signed or not: they are either negative or above
    // '~'.
    return c > ' ' && c <= '~' && c != '"' && c != '\\';
}

} // namespace

StartupIdentity StartupIdentity::checked(std::string_view text) {
    if (text.size() > longest || !std::all_of(text.begin(), text.end(), plain)) return {};
    return {std::string(text)};
}

StartupIdentity StartupIdentity::madeAt(std::uint32_t serverTime, long process) {
    return {"quenmire-tray-" + std::to_string(process) + std::string(timeMark) + std::to_string(serverTime)};
}

std::optional<std::uint32_t> StartupIdentity::time() const {
    // The last mark counts, as the text before it may hold "_TIME" too.
    const std::size_t mark = text.rfind(timeMark);
    if (mark == std::string::npos) return std::nullopt;
    const char* first = text.data() + mark + timeMark.size();
    const char* last = text.data() + text.size();
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // "a_TIME120" gives 120; "a_TIME", "a_TIME12x" and a number above 4294967295 give none.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

} // namespace quenmire::tray
